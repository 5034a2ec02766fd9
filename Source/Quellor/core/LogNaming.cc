#include "LogNaming.h"

#include <cerrno>

#include "DeviceHistory.h"
#include "QuellorApp.h"

namespace {

// Both texts come from the UPS (or a user's setting) and become part of a
// file name: a slash would put the logs into a directory that does not
// exist, so no record could be written, and a control character has no
// place in a name.
char FileNameCharacter(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return c == '/' || byte < 0x20 || byte == 0x7f ? '_' : c;
}

}  // namespace

std::string MakeLogNamePrefix(const std::string& protocol, const std::string& model) {
  std::string name = protocol.size() < 3 ? std::string("Log") : protocol.substr(0, 3);
  name += "_";
  if (!model.empty()) name += model[0];
  for (char& c : name) c = FileNameCharacter(c);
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
  IndexLogs();
}
