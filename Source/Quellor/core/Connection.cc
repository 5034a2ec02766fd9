// Talking to the UPS over the open serial link: one step per pass.
#include "QuellorApp.h"
#include "ServiceCodes.h"

// No driver is searched for yet, so a pass has nothing to say to the UPS.
void CQuellorApp::CommunicateUPS(unsigned long now) {
  if (!m_pComm) throw new CQLRException(qlr::kNoDevice);
}
