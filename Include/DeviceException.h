// The exception a device throws: a device error code (deCommunications,
// deGetUnsupported, ...) and the device that threw it. Created with new,
// thrown as a pointer, deleted by whoever catches it.
#ifndef HBT_DEVICEEXCEPTION_H
#define HBT_DEVICEEXCEPTION_H

#include "HBTException.h"

namespace hbt {

class CAbstractDeviceObject;

class CDeviceExceptionObject : public CExceptionObject {
 public:
  CDeviceExceptionObject(const CAbstractDeviceObject* pDevice, IDENTIFIER idException);
  // Out of line: the class's type information lives in libOsterlin alone,
  // so a pointer thrown by a driver plug-in is caught by type in the host.
  ~CDeviceExceptionObject() override;

  const CAbstractDeviceObject* GetDevice() const { return m_pDevice; }

 protected:
  const CAbstractDeviceObject* m_pDevice;
};

}  // namespace hbt

#endif
