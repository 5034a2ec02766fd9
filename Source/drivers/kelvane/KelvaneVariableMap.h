// The maker's data dictionary: which query carries which protocol variable
// code at which field position, and the device variable it fills.
#ifndef HBT_KELVANE_KELVANEVARIABLEMAP_H
#define HBT_KELVANE_KELVANEVARIABLEMAP_H

#include <list>

#include "Identifiers.h"

namespace hbt {

// One row of the map; copied by value.
struct _UPSVariable {
  IDENTIFIER m_id;          // receives the field; NULL_IDENTIFIER when unused
  int m_nCode;              // protocol variable code 1..89; 0 ends the table
  const char* m_szCommand;  // query whose reply carries the field
  int m_nLineIndex;         // element of a per-line variable, -1 for a scalar
  int m_nLineGroup;         // 0 none, 1 input lines, 2 output lines, 3 bypass lines
};

typedef std::list<_UPSVariable> UPSVariableList;

// Rows grouped by command, in reply field order, ended by a row of code 0.
extern const _UPSVariable _UPSVariableList[];

namespace kelvane {

// The rows of one query command (exact, case-sensitive match), in field
// order; none for a command without rows.
void GetVarList(const char* command, UPSVariableList& rows);

}  // namespace kelvane
}  // namespace hbt

#endif
