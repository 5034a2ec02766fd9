/*
 * Builds device exceptions that carry the error identifier and a pointer to the raising device.
 */
#include "DeviceException.h"

namespace hbt {

CDeviceExceptionObject::CDeviceExceptionObject(const CAbstractDeviceObject* pDevice,
                                               IDENTIFIER idException)
    : CExceptionObject(idException), m_pDevice(pDevice) {}

CDeviceExceptionObject::~CDeviceExceptionObject() = default;

}  // namespace hbt
