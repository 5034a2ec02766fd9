// The maker's own variables, which only the Kelvane driver fills. The
// service includes this header to name them; their descriptions come from
// the driver. None of them is an array, so none has a count variable.
#ifndef HBT_KELVANEIDENTIFIERS_H
#define HBT_KELVANEIDENTIFIERS_H

#include "DataType.h"

namespace hbt {

inline constexpr IDENTIFIER IDHV_BATTERY_CONDITION{0x80812001UL};
inline constexpr IDENTIFIER IDHV_NOMINAL_CHARGE_STATE{0x80812002UL};
inline constexpr IDENTIFIER IDHV_BATTERY_INSTALL_DATE{0x80812003UL};
inline constexpr IDENTIFIER IDHV_NOMINAL_BATTERY_LIFE{0x80812004UL};

}  // namespace hbt

#endif
