// Base exception of the suite. Exceptions are created with new, thrown as
// pointers, and deleted by whoever catches them.
#ifndef HBT_HBTEXCEPTION_H
#define HBT_HBTEXCEPTION_H

#include "HBT.h"

namespace hbt {

class CExceptionObject : public CHBTObject {
 public:
  explicit CExceptionObject(IDENTIFIER idException);
  ~CExceptionObject() override;

  const IDENTIFIER& GetIdentifier() const { return m_idException; }

 protected:
  IDENTIFIER m_idException;
};

}  // namespace hbt

#endif
