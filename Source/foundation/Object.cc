#include "HBT.h"
#include "HBTException.h"

namespace hbt {

CHBTObject::~CHBTObject() = default;

// Defined out of line so that every suite object is allocated and released
// by this library's view of the global allocator, whichever deliverable
// calls new or delete.
void* CHBTObject::operator new(std::size_t size) { return ::operator new(size); }

void CHBTObject::operator delete(void* p) noexcept { ::operator delete(p); }

void* CHBTObject::operator new(std::size_t, void* place) noexcept { return place; }

void CHBTObject::operator delete(void*, void*) noexcept {}

CExceptionObject::CExceptionObject(IDENTIFIER idException) : m_idException(idException) {}

CExceptionObject::~CExceptionObject() = default;

}  // namespace hbt
