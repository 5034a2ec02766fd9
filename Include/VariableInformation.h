// Descriptions of device variables: display name and unit per language, data
// type, count variable, usage, editing default and step, and either value
// ranges or enumerated values with warning and critical members.
//
// Numbers given to a description always land in the member its data type
// reads: an integer bound or default given for a real-typed variable is
// stored as a real, and a real given for an integer-typed variable is stored
// as an integer when it is a whole number in range. Anything that cannot be
// stored faithfully (a fraction for an integer variable, enumerators of the
// wrong kind, a warning or critical position beyond the enumerators) is a
// mistake in a driver's tables and throws std::invalid_argument or
// std::out_of_range at construction.
#ifndef HBT_VARIABLEINFORMATION_H
#define HBT_VARIABLEINFORMATION_H

#include <initializer_list>
#include <vector>

#include "DeviceVariable.h"

namespace hbt {

enum RangeType {
  MinMax = 0,    // full scale, for meters and graphs
  Warning = 1,   // values inside are in warning state
  Critical = 2,  // values inside are in critical state
};

// One band. Integer-typed variables use nValue, real-typed ones rValue;
// a value lies in the band when Min <= value <= Max.
struct Range {
  union Bound {
    int nLength;
    int nValue;
    double rValue;
  };
  RangeType Type;
  Bound Min;
  Bound Max;
};

typedef std::vector<Range> RangeList;

// A Range built from ints (filling nValue) or doubles (filling rValue). It
// remembers which, so a description can move the bounds into the member
// its data type reads.
class CRange : public Range {
 public:
  CRange();
  CRange(RangeType type, int min, int max);
  CRange(RangeType type, double min, double max);

  bool IsReal() const { return m_bReal; }

 private:
  bool m_bReal;
};

class CDeviceVariableInformationObject : public CHBTObject {
 public:
  struct DefaultValue {
    tstring strValue;
    union {
      int nValue;
      double rValue;
    };
  };
  union StepValue {
    int nValue;
    double rValue;
  };

  // Names and unit are stored under langUSEnglish. Integer types start with
  // default 0 and step 1, real types with 0.0 and 1.0, others with zeros.
  CDeviceVariableInformationObject(const char* name, const char* unit,
                                   DeviceVariableDataType type, DWORD usage,
                                   const IDENTIFIER& countId);
  ~CDeviceVariableInformationObject() override;

  // The text for that language, else the English one; never null.
  const char* GetName(const IDENTIFIER& language) const;
  const char* GetUnit(const IDENTIFIER& language) const;

  // Set the default or step in the member the type reads; return this
  // object so that calls chain after creation.
  CDeviceVariableInformationObject* SetDefault(int value);
  CDeviceVariableInformationObject* SetDefault(double value);
  CDeviceVariableInformationObject* SetStep(int value);
  CDeviceVariableInformationObject* SetStep(double value);

  bool IsRealType() const;
  bool IsIntegerType() const;

  LanguageStrings Names;
  LanguageStrings Units;
  DeviceVariableDataType Type;
  IDENTIFIER CountId;  // NULL_IDENTIFIER for a scalar
  DWORD Usage;
  DefaultValue Default;
  StepValue Step;

 protected:
  // The whole number `value` as an int; throws std::invalid_argument when
  // it is not one. `what` names the quantity in the message.
  static int ToInteger(double value, const char* what);
};

class CRangedDeviceVariableInformationObject : public CDeviceVariableInformationObject {
 public:
  CRangedDeviceVariableInformationObject(const char* name, const char* unit,
                                         DeviceVariableDataType type, DWORD usage,
                                         const IDENTIFIER& countId,
                                         std::initializer_list<CRange> ranges = {});
  ~CRangedDeviceVariableInformationObject() override;

  // Appends a band with its bounds in the member the type reads.
  void AddRange(const CRange& range);

  // Drivers clear and refill this at run time.
  RangeList Ranges;
};

class CEnumVariableInformationObject : public CDeviceVariableInformationObject {
 public:
  // Enumerators for a dvdtStringEnumerator variable.
  CEnumVariableInformationObject(const char* name, const char* unit,
                                 DeviceVariableDataType type, DWORD usage,
                                 const IDENTIFIER& countId,
                                 std::initializer_list<const char*> strings);
  // Enumerators for a dvdtIntegerEnumerator variable.
  CEnumVariableInformationObject(const char* name, const char* unit,
                                 DeviceVariableDataType type, DWORD usage,
                                 const IDENTIFIER& countId,
                                 std::initializer_list<int> ints);
  // No enumerators yet (any type; add them with Add).
  CEnumVariableInformationObject(const char* name, const char* unit,
                                 DeviceVariableDataType type, DWORD usage,
                                 const IDENTIFIER& countId);
  ~CEnumVariableInformationObject() override;

  void Add(const char* text);
  void Add(int value);

  const StringArray& GetStrings() const { return Strings; }
  const IntArray& GetInts() const { return Ints; }
  const RealArray& GetReals() const { return Reals; }
  IntList& GetWarnings() { return Warnings; }
  IntList& GetCriticals() { return Criticals; }

  // Append a position (from 0) of an enumerator that means a warning or
  // critical state; it must name an existing enumerator of the type.
  // Duplicates are kept.
  void SetWarning(int position);
  void SetCritical(int position);

  // The number of enumerators of this description's type.
  unsigned EnumeratorCount() const;

  StringArray Strings;
  IntArray Ints;
  RealArray Reals;
  IntList Warnings;
  IntList Criticals;

 private:
  void CheckPosition(int position, const char* what) const;
};

// The parameter descriptions of one command, in order; owned by the device.
typedef std::vector<CDeviceVariableInformationObject*> DeviceVariableInformationObjectList;

}  // namespace hbt

#endif
