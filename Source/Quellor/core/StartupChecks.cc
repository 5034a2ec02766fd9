// Start-up checks of what the administrator wrote or installed. A mistake
// that the service can live with is reported and start-up goes on; a port
// that cannot be one ends start-up, naming the setting. The checks of what
// can be put right while the service runs are made again (ReviewSetup), so
// that a notice goes once its cause has gone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ActionSettings.h"
#include "AdminNotice.h"
#include "INIFileStore.h"
#include "INILines.h"
#include "MessageFile.h"
#include "PortProbe.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "ShutdownDelays.h"
#include "SystemSections.h"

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

const char kTrue[] = "true";
const char kDefaultPage[] = "index.asp";

bool IsBlankValue(const std::string& value) {
  return value.find_first_not_of(" \t\r") == std::string::npos;
}

// A delay as the event reads it.
int DelayValue(const CQuellorSettings& settings, const std::string& section, const char* key) {
  return actionsettings::ReadDelay(settings.GetString(section.c_str(), key, ""),
                                   *actionsettings::FindAlarmDelayKey(key))
      .seconds;
}

bool ContainsIgnoringCase(const std::vector<std::string>& names, const std::string& name) {
  return MatchesSectionName(names, name.c_str());
}

// Why a file cannot be run, or empty when it can.
std::string WhyNotExecutable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a file";
  if (::access(path.c_str(), X_OK) != 0) return "not executable";
  return std::string();
}

}  // namespace

std::vector<CQuellorApp::SShutdownSection> CQuellorApp::FindShutdownSections() const {
  std::vector<SShutdownSection> found;
  for (const std::string& name : AlarmSectionsInFile()) {
    if (m_Settings.GetString(name.c_str(), "Shutdown_Enabled", "") != kTrue) continue;
    SShutdownSection section;
    section.name = name;
    section.osDelay = DelayValue(m_Settings, name, "Shutdown_OS_Delay");
    section.upsDelay = DelayValue(m_Settings, name, "Shutdown_UPS_Delay");
    found.push_back(section);
  }
  return found;
}

// The reason this daemon runs: when the power fails, something must shut
// the server down, and it must be able to.
void CQuellorApp::CheckShutdownSetup() {
  CAdminNoticeCheck check("shutdown set-up");
  bool osShutdown = false;
  for (const SShutdownSection& section : FindShutdownSections()) {
    if (section.osDelay != -1) osShutdown = true;
    CheckShutdownSection(section);
  }
  if (!osShutdown) {
    ReportAdminNotice(std::string("No alarm section of ") + m_strINIFile +
                      " shuts the operating system down: nothing will shut this server down "
                      "before the UPS battery runs out. Set Shutdown_Enabled=true in its "
                      "[Low Battery] section\n");
  } else if (::geteuid() != 0) {
    // systemctl poweroff and shutdown answer "Access denied" to most users.
    ReportAdminNotice("Quellor does not run as root (user id " + std::to_string(::geteuid()) +
                      "): " + m_strBaseDir +
                      "osshutdown must be allowed to power the machine off for this user "
                      "(a polkit or sudo rule), or the server will not be shut down\n");
  }
}

// Each check of one alarm section whose shutdown is on; one line each.
void CQuellorApp::CheckShutdownSection(const SShutdownSection& section) {
  CheckOSShutdownScript(section);
  std::unique_ptr<CQLRException> tooSoon =
      CheckShutdownDelays(section.name, section.osDelay, section.upsDelay);
  if (tooSoon) ReportAdminNotice(tooSoon->GetPlainText() + "\n");
}

void CQuellorApp::CheckOSShutdownScript(const SShutdownSection& section) {
  if (section.osDelay == -1) return;
  const std::string script = m_strBaseDir + "osshutdown";
  const std::string reason = WhyNotExecutable(script);
  if (reason.empty()) return;
  ReportAdminNotice("[" + section.name + "] shuts the operating system down, but " + script +
                    " cannot be run (" + reason + "): the server will not be shut down\n");
}

void CQuellorApp::CheckWebDirectory() {
  CAdminNoticeCheck check("web directory");
  // Once the web server runs, the directory it serves: the setting is read
  // at start-up only.
  const std::string dir = m_strWebDirServed.empty() ? GetWebDir() : m_strWebDirServed;
  struct stat info {};
  std::string problem;
  if (::stat(dir.c_str(), &info) != 0) {
    problem = "does not exist (" + std::string(std::strerror(errno)) + ")";
  } else if (!S_ISDIR(info.st_mode)) {
    problem = "is not a directory";
  } else if (::stat((dir + "/" + kDefaultPage).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    problem = std::string("holds no pages (no ") + kDefaultPage + ")";
  }
  if (problem.empty()) return;
  ReportAdminNotice("The web directory " + dir + " " + problem +
                    ": every page will answer \"Cannot open URL\". Install the web pages "
                    "there or set [Server] Web Directory\n");
}

// A misspelt header leaves its settings unread without a word: "[Low
// Batery]" would shut nothing down.
void CQuellorApp::CheckSectionNames(const std::string& content) {
  CAdminNoticeCheck check("section names");
  std::vector<std::string> known = FixedSystemSections();
  known.insert(known.end(), StandardAlarmSections().begin(), StandardAlarmSections().end());
  std::vector<std::string> users;
  for (int index = 0;; ++index) {
    std::string name = GetUserName(index);
    if (name.empty()) break;
    users.push_back(name);
  }
  std::map<std::string, int> seen;
  for (const ini::SectionHeader& header : ini::FindSectionHeaders(content)) {
    if (ContainsIgnoringCase(known, header.name) || ContainsIgnoringCase(users, header.name)) {
      continue;
    }
    const std::string identity =
        "unknown section [" + header.name + "] #" + std::to_string(++seen[header.name]);
    std::string text = m_strINIFile + ", line " + std::to_string(header.number) + ": [" +
                       Printable(header.name) + "]: ";
    const std::string nearest = NearestSectionName(header.name, known);
    if (!nearest.empty()) text += "did you mean [" + nearest + "]? ";
    ReportAdminNotice(text + "Quellor reads no section of this name, so its settings are ignored\n",
                      identity);
  }
}

// A port that nobody wrote is named as the default, so that a settings line
// under a misspelt section does not leave the reader puzzled.
std::string CQuellorApp::PortDescription(const char* section, unsigned short port) const {
  std::string text = std::to_string(port);
  if (IsBlankValue(m_Settings.GetString(section, "Port", ""))) {
    text += std::string(", the default: no [") + section + "] Port is set";
  }
  return text;
}

// What a failed listener's message says about its port: the port and, when
// the system says why, the reason. A port already taken is most often a
// second start of the same set-up.
std::string CQuellorApp::ListenFailure(const char* section, unsigned short port,
                                       in_addr address) const {
  std::string text = PortDescription(section, port);
  const int error = ListenError(port, address);
  if (error == EADDRINUSE) {
    text += std::string(" (") + std::strerror(error) +
            ": is another Quellor running with these settings?)";
  } else if (error != 0) {
    text += std::string(" (") + std::strerror(error) + ")";
  }
  return text;
}

bool CQuellorApp::ReadSettingsText(std::string* content) const {
  std::string error;
  return ini::ReadWholeFile(m_strINIFile, /*forUpdate=*/false, content, &error) ==
         ini::ReadResult::kRead;
}

void CQuellorApp::ReportMalformedSettings(const std::string& content) {
  CAdminNoticeCheck check("malformed settings");
  std::map<std::string, int> seen;
  for (const ini::MalformedLine& line : ini::FindMalformedLines(content)) {
    ReportAdminNotice(m_strINIFile + ", line " + std::to_string(line.number) +
                          ": not a [section], a key=value setting or a comment; ignored: " +
                          Printable(line.text) + "\n",
                      "malformed " + line.text + " #" + std::to_string(++seen[line.text]));
  }
}

// The reads take the first of a section written twice, and the first of a
// key written twice in it; stored files may rely on that, so it stays. But
// an administrator who appends a section that is already there believes it
// is read: every later one is named, with the one that is read instead.
void CQuellorApp::CheckRepeatedSettings(const std::string& content) {
  CAdminNoticeCheck check("repeated settings");
  for (const ini::Repeat& repeat : ini::FindRepeats(content)) {
    const std::string where = m_strINIFile + ", line " + std::to_string(repeat.line) + ": ";
    const std::string read = std::to_string(repeat.readLine);
    const std::string identity = "repeated [" + repeat.section + "] " + repeat.key + " #" +
                           std::to_string(repeat.copy);
    if (repeat.key.empty()) {
      ReportAdminNotice(where + "[" + Printable(repeat.section) +
                            "] is written again; only the first, at line " + read +
                            ", is read, so this one is ignored with all its settings. Move "
                            "the settings that are meant into the first\n",
                        identity);
    } else {
      ReportAdminNotice(where + "[" + Printable(repeat.section) + "] " + Printable(repeat.text) +
                            " is ignored: " + Printable(repeat.key) +
                            " is written before in this section, at line " + read + " (" +
                            Printable(repeat.readText) +
                            "), and only the first is read. Remove the line that is not meant\n",
                        identity);
    }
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

// Without its message file the service still runs, but every report it
// makes would read "Unknown Error".
void CQuellorApp::CheckMessageFile() {
  CAdminNoticeCheck check("message file");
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

void CQuellorApp::ReviewSetup() {
  // Stamped first: a check that throws waits for the next review too.
  m_dwLastSetupReview = hbt::GetMillSecCount();
  CheckMessageFile();
  CheckWebDirectory();
  // The settings checks read the file whole. While it cannot be read, the
  // settings last read stay in force, and so do the notices about them:
  // checks that found no file would withdraw them all.
  std::string content;
  if (!ReadSettingsText(&content)) return;
  ReportMalformedSettings(content);
  CheckRepeatedSettings(content);
  CheckNumberSettings();
  CheckActionSettings();
  CheckShutdownSetup();
  CheckSectionNames(content);
}
