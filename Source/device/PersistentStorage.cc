#include "PersistentStorage.h"

namespace hbt {

// Out of line so that the interface's type information has one home.
CPersistentStorageObject::~CPersistentStorageObject() = default;

}  // namespace hbt
