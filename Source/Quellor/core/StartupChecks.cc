// Start-up checks of what the administrator wrote or installed. A mistake
// that the service can live with is reported and start-up goes on; a port
// that cannot be one ends start-up, naming the setting.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "AdminNotice.h"
#include "INIFileStore.h"
#include "INILines.h"
#include "MessageFile.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"

namespace {

// A quoted line in a report stays short and on one line.
constexpr std::size_t kShownLineLength = 120;

std::string Printable(const std::string& text) {
  std::string shown;
  for (char c : text.substr(0, kShownLineLength)) {
    shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  }
  if (text.size() > kShownLineLength) shown += "...";
  return shown;
}

// A port setting: a decimal number from 1 to 65535, blanks around it
// allowed. An empty value reads as the default, as everywhere in the file.
bool IsPortValue(const std::string& value) {
  std::size_t first = value.find_first_not_of(" \t\r");
  if (first == std::string::npos) return true;
  std::size_t last = value.find_last_not_of(" \t\r");
  std::string digits = value.substr(first, last - first + 1);
  if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  unsigned long port = std::stoul(digits);
  return port >= 1 && port <= 65535;
}

}  // namespace

void CQuellorApp::ReportMalformedSettings() {
  std::string content, error;
  if (ini::ReadWholeFile(m_strINIFile, /*forUpdate=*/false, &content, &error) !=
      ini::ReadResult::kRead) {
    return;
  }
  for (const ini::MalformedLine& line : ini::FindMalformedLines(content)) {
    ReportAdminNotice(m_strINIFile + ", line " + std::to_string(line.number) +
                      ": not a [section], a key=value setting or a comment; ignored: " +
                      Printable(line.text) + "\n");
  }
}

void CQuellorApp::CheckPortSettings() {
  static const char* const kPortSections[] = {"Web Server", "API"};
  for (const char* section : kPortSections) {
    std::string value = m_Settings.GetString(section, "Port", "");
    if (!IsPortValue(value)) {
      throw new CQLRException(qlr::kBadPortSetting, 3, section, "Port", Printable(value).c_str());
    }
  }
}

// The rate the hunt starts from. A value that does not read as a rate is
// replaced by 9600 without a word; say so, or the administrator believes
// the rate written is the one tried first.
void CQuellorApp::CheckBaudRateSetting() {
  const std::string value = m_Settings.GetString("Comms", "Baud Rate", "");
  if (value.find_first_not_of(" \t\r") == std::string::npos) return;
  unsigned rate = 0;
  if (ini::ParseUInt(value, &rate) && rate > 0) return;
  ReportAdminNotice(m_strINIFile + ": [Comms] Baud Rate=" + Printable(value) +
                    " is not a baud rate; the hunt starts at 9600\n");
}

// Without its message file the service still runs, but every report it
// makes would read "Unknown Error".
void CQuellorApp::CheckMessageFile() {
  std::string path = m_strBaseDir + "messages";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string reason;
  if (fd < 0) {
    reason = std::strerror(errno);
  } else {
    ::close(fd);
    std::string text;
    if (!ReadMessageText(path, static_cast<hbt::DWORD>(qlr::kStartupFailed), &text)) {
      reason = "it holds no text for the service's messages";
    }
  }
  if (reason.empty()) return;
  ReportAdminNotice("The message file " + path + " cannot be read (" + reason +
                    "): reports will read \"Unknown Error\"\n");
}
