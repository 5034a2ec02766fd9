// The plug-in's entry point: probes the link with one query and builds the
// driver when a UPS of this protocol answers.
#include <exception>
#include <memory>

#include "AbstractCommunications.h"
#include "Itoa.h"
#include "KelvaneUPSObject.h"

extern "C" __attribute__((visibility("default"))) hbt::CAbstractDeviceObject* CreateDevice(
    bool bAsync, hbt::CAbstractCommunicationsObject& CommObject,
    hbt::CPersistentStorageObject& StorageObject) {
  using namespace hbt;
  if (bAsync) return nullptr;
  try {
    const bool bTrace = StorageObject.GetString("Debug", "On") == "1";
    const int extraBytes = CKelvaneUPSObject::ReadExtraByteCount(StorageObject);
    StringList fields;
    int received = CKelvaneUPSObject::StaticSendRecv("^P", "AP1", "^D", fields, CommObject,
                                                     bTrace, extraBytes);
    // The baud hunt reads this: bytes that formed no reply count as none.
    if (fields.empty()) received = 0;
    char text[kItoaBufferSize];
    StorageObject.SetString("LastReadByteCount", _my_itoa(received, text));
    if (received == 0) return nullptr;
    return new CKelvaneUPSObject(CommObject, StorageObject);
  } catch (CDeviceExceptionObject*) {
    throw;
  } catch (CExceptionObject* raw) {
    // The link failed (or the storage did): no UPS of ours on this link.
    std::unique_ptr<CExceptionObject> e(raw);
    return nullptr;
  } catch (const std::exception& e) {
    CDebug::Trace(levelError, "Kelvane driver could not start: %s\n", e.what());
    return nullptr;
  } catch (...) {
    CDebug::Trace(levelError, "Kelvane driver could not start\n");
    return nullptr;
  }
}
