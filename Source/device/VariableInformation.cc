/*
 * Describes a device variable: its type, its names and units per language, a default, a step and,
 * in two subclasses, value ranges or enumerators. Default, Step and range bounds each hold either
 * an int (nValue) or a double (rValue), and the variable's type decides which one is live. Every
 * setter and AddRange therefore converts its argument to that type, throwing std::invalid_argument
 * when a real is not a whole int. Setters return this so calls can be chained. Warning and
 * critical positions are checked against the enumerators already present, so enumerators must be
 * added first.
 */
#include "VariableInformation.h"

#include <climits>
#include <cmath>
#include <stdexcept>
#include <string>

namespace hbt {

// A MinMax band with zero bounds, read as integers because m_bReal is false.
CRange::CRange() : m_bReal(false) {
  Type = MinMax;
  Min.rValue = 0.0;
  Max.rValue = 0.0;
}

CRange::CRange(RangeType type, int min, int max) : m_bReal(false) {
  Type = type;
  Min.rValue = 0.0;  // clears the bytes the int does not cover
  Max.rValue = 0.0;
  Min.nValue = min;
  Max.nValue = max;
}

// m_bReal true tells AddRange that Min and Max are read through rValue.
CRange::CRange(RangeType type, double min, double max) : m_bReal(true) {
  Type = type;
  Min.rValue = min;
  Max.rValue = max;
}

// ---- CDeviceVariableInformationObject -------------------------------------

CDeviceVariableInformationObject::CDeviceVariableInformationObject(
    const char* name, const char* unit, DeviceVariableDataType type, DWORD usage,
    const IDENTIFIER& countId)
    : Type(type), CountId(countId), Usage(usage) {
  // A null name or unit becomes empty text; US English is also the language TextFor falls back to.
  Names[langUSEnglish] = name ? name : "";
  Units[langUSEnglish] = unit ? unit : "";
  Default.rValue = 0.0;
  Step.rValue = 0.0;
  // Other types, such as string enumerators, keep the zeroed default and step.
  if (IsIntegerType()) {
    Default.nValue = 0;
    Step.nValue = 1;
  } else if (IsRealType()) {
    Default.rValue = 0.0;
    Step.rValue = 1.0;
  }
}

CDeviceVariableInformationObject::~CDeviceVariableInformationObject() = default;

bool CDeviceVariableInformationObject::IsRealType() const {
  return Type == dvdtReal || Type == dvdtRealEnumerator;
}

bool CDeviceVariableInformationObject::IsIntegerType() const {
  return Type == dvdtInteger || Type == dvdtIntegerEnumerator;
}

// Looks up the asked language, then US English, then gives ""; the pointer is into the map's
// string and lasts while that entry is unchanged.
static const char* TextFor(const LanguageStrings& texts, const IDENTIFIER& language) {
  auto it = texts.find(language);
  if (it == texts.end()) it = texts.find(langUSEnglish);
  return it == texts.end() ? "" : it->second.c_str();
}

const char* CDeviceVariableInformationObject::GetName(const IDENTIFIER& language) const {
  return TextFor(Names, language);
}

const char* CDeviceVariableInformationObject::GetUnit(const IDENTIFIER& language) const {
  return TextFor(Units, language);
}

// NaN fails both comparisons and so throws; 3.0 gives 3, while 2.5 or 3e10 throws.
int CDeviceVariableInformationObject::ToInteger(double value, const char* what) {
  if (!(value >= INT_MIN && value <= INT_MAX) || std::trunc(value) != value) {
    throw std::invalid_argument(std::string(what) + " " + std::to_string(value) +
                                " is not a whole number for an integer variable");
  }
  return static_cast<int>(value);
}

// An int given to a real variable is widened into rValue; every other type keeps it in nValue.
CDeviceVariableInformationObject* CDeviceVariableInformationObject::SetDefault(int value) {
  if (IsRealType())
    Default.rValue = value;
  else
    Default.nValue = value;
  return this;
}

// A real given to an integer variable must be whole; other non-integer types keep it as rValue.
CDeviceVariableInformationObject* CDeviceVariableInformationObject::SetDefault(double value) {
  if (IsIntegerType())
    Default.nValue = ToInteger(value, "default");
  else
    Default.rValue = value;
  return this;
}

CDeviceVariableInformationObject* CDeviceVariableInformationObject::SetStep(int value) {
  if (IsRealType())
    Step.rValue = value;
  else
    Step.nValue = value;
  return this;
}

CDeviceVariableInformationObject* CDeviceVariableInformationObject::SetStep(double value) {
  if (IsIntegerType())
    Step.nValue = ToInteger(value, "step");
  else
    Step.rValue = value;
  return this;
}

// ---- CRangedDeviceVariableInformationObject -------------------------------

CRangedDeviceVariableInformationObject::CRangedDeviceVariableInformationObject(
    const char* name, const char* unit, DeviceVariableDataType type, DWORD usage,
    const IDENTIFIER& countId, std::initializer_list<CRange> ranges)
    : CDeviceVariableInformationObject(name, unit, type, usage, countId) {
  // Each range goes through AddRange, so a non-whole real bound on a non-real variable throws from
  // this constructor.
  for (const CRange& range : ranges) AddRange(range);
}

CRangedDeviceVariableInformationObject::~CRangedDeviceVariableInformationObject() = default;

// Converts a band to the variable's kind. An int band 1..10 on a real variable becomes 1.0..10.0,
// and a real band 2.0..5.0 on any other variable becomes 2..5. A bound of 2.5 throws before
// anything is appended.
void CRangedDeviceVariableInformationObject::AddRange(const CRange& range) {
  Range band = range;
  if (IsRealType() && !range.IsReal()) {
    band.Min.rValue = range.Min.nValue;
    band.Max.rValue = range.Max.nValue;
  } else if (!IsRealType() && range.IsReal()) {
    // Integer bounds for every non-real type: only integer variables read
    // them, and a whole number is what any reader can use.
    const int min = ToInteger(range.Min.rValue, "range bound");
    const int max = ToInteger(range.Max.rValue, "range bound");
    // Zeroed before the int writes, as in CRange, so no bytes of the real remain.
    band.Min.rValue = 0.0;
    band.Max.rValue = 0.0;
    band.Min.nValue = min;
    band.Max.nValue = max;
  }
  Ranges.push_back(band);
}

// ---- CEnumVariableInformationObject ---------------------------------------

CEnumVariableInformationObject::CEnumVariableInformationObject(
    const char* name, const char* unit, DeviceVariableDataType type, DWORD usage,
    const IDENTIFIER& countId)
    : CDeviceVariableInformationObject(name, unit, type, usage, countId) {}

// An empty list is accepted for any type; a non-empty one needs dvdtStringEnumerator and is then
// appended in order.
CEnumVariableInformationObject::CEnumVariableInformationObject(
    const char* name, const char* unit, DeviceVariableDataType type, DWORD usage,
    const IDENTIFIER& countId, std::initializer_list<const char*> strings)
    : CEnumVariableInformationObject(name, unit, type, usage, countId) {
  if (strings.size() == 0) return;
  if (type != dvdtStringEnumerator)
    throw std::invalid_argument(std::string("text enumerators given for variable \"") +
                                GetName(langUSEnglish) + "\" of another type");
  for (const char* text : strings) Add(text);
}

CEnumVariableInformationObject::CEnumVariableInformationObject(
    const char* name, const char* unit, DeviceVariableDataType type, DWORD usage,
    const IDENTIFIER& countId, std::initializer_list<int> ints)
    : CEnumVariableInformationObject(name, unit, type, usage, countId) {
  if (ints.size() == 0) return;
  if (type != dvdtIntegerEnumerator)
    throw std::invalid_argument(std::string("integer enumerators given for variable \"") +
                                GetName(langUSEnglish) + "\" of another type");
  for (int value : ints) Add(value);
}

CEnumVariableInformationObject::~CEnumVariableInformationObject() = default;

// A null text is kept as an empty enumerator, so positions stay aligned with the texts given.
void CEnumVariableInformationObject::Add(const char* text) { Strings.push_back(text ? text : ""); }

void CEnumVariableInformationObject::Add(int value) { Ints.push_back(value); }

// Counts only the list that matches Type; any non-enumerator type gives 0, so CheckPosition then
// rejects every position.
unsigned CEnumVariableInformationObject::EnumeratorCount() const {
  switch (Type) {
    case dvdtStringEnumerator:
      return static_cast<unsigned>(Strings.size());
    case dvdtIntegerEnumerator:
      return static_cast<unsigned>(Ints.size());
    case dvdtRealEnumerator:
      return static_cast<unsigned>(Reals.size());
    default:
      return 0;
  }
}

void CEnumVariableInformationObject::CheckPosition(int position, const char* what) const {
  // The negative test runs first, so the cast to unsigned only sees non-negative values; with
  // three enumerators, 0 to 2 pass and 3 throws std::out_of_range.
  if (position < 0 || static_cast<unsigned>(position) >= EnumeratorCount()) {
    throw std::out_of_range(std::string(what) + " position " + std::to_string(position) +
                            " is beyond the " + std::to_string(EnumeratorCount()) +
                            " enumerators of \"" + GetName(langUSEnglish) + "\"");
  }
}

// A position given twice is appended twice; nothing merges duplicates.
void CEnumVariableInformationObject::SetWarning(int position) {
  CheckPosition(position, "warning");
  Warnings.push_back(position);
}

void CEnumVariableInformationObject::SetCritical(int position) {
  CheckPosition(position, "critical");
  Criticals.push_back(position);
}

}  // namespace hbt
