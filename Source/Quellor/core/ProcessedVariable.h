// The service's own copy of one UPS variable, refreshed at the processing
// interval, with the flags that tell the command API, the web pages, the
// alarms and the data log what changed and which values are in a warning or
// critical state. Everything between two processings reads one consistent
// state: the device is never read behind the table's back.
//
// The value helpers below decide by the description's data type; a
// description that names a count variable makes the value an array, handled
// element by element.
#ifndef QUELLOR_CORE_PROCESSEDVARIABLE_H
#define QUELLOR_CORE_PROCESSEDVARIABLE_H

#include <map>

#include "DeviceVariable.h"
#include "VariableInformation.h"

struct ProcessedVariable {
  // Points at the device's own copy of the identifier (or at the catalogue
  // constant in contact-closure mode); lives as long as the table.
  const hbt::IDENTIFIER* m_pId = nullptr;
  // Borrowed from the device (or the application's fixed descriptions).
  hbt::CDeviceVariableInformationObject* m_pInfo = nullptr;
  hbt::SDeviceVariableObject m_Value;
  bool m_bReadable = true;
  bool m_bWritable = false;
  bool m_bChanged = false;
  bool m_bWarning = false;
  bool m_bPrevWarning = false;
  bool m_bCritical = false;
  bool m_bPrevCritical = false;
};

// Identifier order; the table owns the records.
typedef std::map<hbt::IDENTIFIER, ProcessedVariable*, hbt::IDPredictor> ProcessedVariableMap;

// Equality by data type: dates by month, day and year, texts, integers,
// reals (exactly); identifier-typed values are never equal, so they count as
// changed on every processing.
bool compare_varibale(const hbt::SDeviceVariableObject& a, const hbt::SDeviceVariableObject& b,
                      const hbt::CDeviceVariableInformationObject* info);
bool compare_varibale_2(const hbt::SDeviceVariableObject& a, const hbt::SDeviceVariableObject& b,
                        const hbt::CDeviceVariableInformationObject* info);

// Copies the member the data type reads (an array: resized to the source's
// elements, then element by element); identifier-typed values copy nothing.
void assign_variable(hbt::SDeviceVariableObject& target, const hbt::SDeviceVariableObject& source,
                     const hbt::CDeviceVariableInformationObject* info);
void assign_variable_2(hbt::SDeviceVariableObject& target,
                       const hbt::SDeviceVariableObject& source,
                       const hbt::CDeviceVariableInformationObject* info);

// Whether the value lies in a state of that type (Warning, or Critical for
// any other type): enumerated types by the description's warning or
// critical members, integers and reals by a range of exactly that type
// (bounds inclusive). An array is in the state when any element is. A
// description of the wrong class, or another data type, gives false.
bool is_set(const hbt::SDeviceVariableObject& value, hbt::RangeType type,
            const hbt::CDeviceVariableInformationObject* info);
bool is_set_2(const hbt::SDeviceVariableObject& value, hbt::RangeType type,
              const hbt::CDeviceVariableInformationObject* info);

#endif
