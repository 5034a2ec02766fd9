#include "LogNaming.h"

#include <cerrno>

#include "DeviceHistory.h"
#include "QuellorApp.h"

std::string MakeLogNamePrefix(const std::string& protocol, const std::string& model) {
  std::string name = protocol.size() < 3 ? std::string("Log") : protocol.substr(0, 3);
  name += "_";
  if (!model.empty()) name += model[0];
  return name;
}

void CQuellorApp::UpdateLogNames() {
  if (!m_pDataLog || !m_pEventLog || !m_pDevice || !m_pDevice->IsGetSupported(hbt::ID_MODEL) ||
      !m_pDevice->IsGetSupported(hbt::ID_PROTOCOL)) {
    if (errno == 0) errno = EINVAL;
    throw new CQLRException();
  }
  std::string name = MakeLogNamePrefix(m_pDevice->Get(hbt::ID_PROTOCOL).strValue,
                                       m_pDevice->Get(hbt::ID_MODEL).strValue);
  if (name == GetLogNamePrefix()) return;
  m_pDataLog->SetNamePrefix(name.c_str());
  m_pEventLog->SetNamePrefix(name.c_str());
  SetLogNamePrefix(name.c_str());
}
