// The serial link to the UPS.
#include <memory>
#include <string>

#include "QuellorApp.h"
#include "ServiceCodes.h"

void CQuellorApp::SetupComms() {
  CleanupComms();
  std::string port = GetCommPort();
  unsigned baud = GetBaudRate();
  try {
    m_pComm = std::make_unique<hbt::CSerialCommunicationsObject>(
        port.c_str(), baud, 8, hbt::parityNone, hbt::stopOne);
    m_pComm->Open();
    // The contacts of a contact-closure UPS are fed from the supply line.
    if (IsUPSContactClosure()) m_pComm->SetPin(hbt::CSerialCommunicationsObject::pinSupply, false);
    m_strPortFailure.clear();
  } catch (hbt::CCommunicationsExceptionObject* raw) {
    std::unique_ptr<hbt::CCommunicationsExceptionObject> failure(raw);
    const bool inUse = m_pComm && m_pComm->IsInUseElsewhere();
    m_strPortFailure = m_pComm ? m_pComm->GetOpenFailure() : std::string();
    CleanupComms();
    // Most likely a second daemon on the same UPS: the port is tried again
    // on every pass, as a missing one is, and taken once it is free.
    if (inUse) throw new CQLRException(qlr::kPortInUse, 1, port.c_str());
    throw new CQLRException(qlr::kPortOpenFailed, 2, port.c_str(), std::to_string(baud).c_str());
  }
}

// A search under way asked libraries on the old link: it starts afresh on
// the next one.
void CQuellorApp::CleanupComms() {
  m_DriverSearch.End();
  m_pComm.reset();
}
