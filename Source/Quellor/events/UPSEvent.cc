/*
 * Builds an event's actions from one section of the settings file and forwards each pass to them.
 * CSectionReader binds the file to the section, so every read in Setup goes to the same section.
 * Setup reads each kind's enable switch and settings, then appends the action in a fixed order,
 * which is also the order ProcessActions calls them in. OwesUPSCommand asks every action and is
 * true when any one of them owes its command.
 */
#include "UPSEvent.h"

#include "ActionSettings.h"
#include "EventKeys.h"
#include "INIFile.h"
#include "UPSActionBroadcast.h"
#include "UPSActionLog.h"
#include "UPSActionPaging.h"
#include "UPSActionSendEmail.h"
#include "UPSActionSNMPTrap.h"
#include "ShutdownJournal.h"
#include "UPSActionShutdown.h"
#include "UPSActionSysCmd.h"

namespace {

// Reads of one section of the settings file.
class CSectionReader {
 public:
  // A null section is read as the empty section name.
  CSectionReader(const char* iniFile, const char* section)
      : m_File(iniFile), m_strSection(section != nullptr ? section : "") {}

  std::string GetString(const char* key, const char* defaultValue = "") {
    return m_File.GetString(m_strSection.c_str(), key, defaultValue);
  }
  // A delay that is not a whole number in its range is read as its key's
  // default; the trace says so each time, as the file may have been edited
  // since the start-up named it. Only the delays of actions switched on are
  // read, so an empty one is named too.
  int GetDelay(const char* key) {
    // The result is dereferenced unchecked, so every key passed here must be one FindAlarmDelayKey
    // knows.
    const actionsettings::SDelayKey& delay = *actionsettings::FindAlarmDelayKey(key);
    // Values never hold a line feed: this one is no key at all.
    static const char kNotWritten[] = "\n";
    std::string text = GetString(key, kNotWritten);
    // This tells a key that is missing apart from one written with an empty value; the note and
    // the reading both depend on that difference.
    const bool written = text != kNotWritten;
    if (!written) text.clear();
    const std::string note = actionsettings::DelayReadingNote(delay, text, written);
    if (!note.empty()) {
      hbt::CDebug::Trace(hbt::levelWarn, "[%s] %s=%s\n", m_strSection.c_str(), key, note.c_str());
    }
    // Only the seconds of the reading are used, already replaced by the key's default when the
    // text was refused.
    return actionsettings::ReadDelay(text, delay).seconds;
  }
  bool IsEnabled(const char* key, const char* defaultValue = "") {
    // IsSwitchOn alone decides what counts as on; defaultValue applies only when the key is
    // missing.
    return actionsettings::IsSwitchOn(GetString(key, defaultValue));
  }

 private:
  CINIFile m_File;
  std::string m_strSection;
};

}  // namespace

CUPSEvent::CUPSEvent(CEventServices& services) : m_pServices(&services) {}

CUPSEvent::~CUPSEvent() = default;

CUPSEvent::CUPSEvent(CUPSEvent&&) noexcept = default;

CUPSEvent& CUPSEvent::operator=(CUPSEvent&&) noexcept = default;

bool CUPSEvent::Setup(unsigned long now, const char* iniFile, const char* section) {
  // A null section gives the empty name, and the reader below uses that same name.
  m_strName = section != nullptr ? section : "";
  // Clearing first lets a second Setup replace the actions instead of adding to them.
  m_Actions.clear();
  CSectionReader reader(iniFile, m_strName.c_str());
  CEventServices& services = *m_pServices;
  const char* name = m_strName.c_str();
  // Every action created in this call counts its delay from this same moment.
  hbt::DWORD setupTime = static_cast<hbt::DWORD>(now);

  // Logging is on when its key is missing; every other kind defaults to "" and so stays off unless
  // switched on.
  if (reader.IsEnabled(EP_LOGGING_ENABLED, STR_TRUE)) {
    m_Actions.push_back(std::make_unique<CUPSActionLog>(services));
    hbt::CDebug::Trace(hbt::levelInfo, "Setup: logging: %s\n", name);
  }

  if (reader.IsEnabled(EP_SHUTDOWN_ENABLED)) {
    int osDelay = reader.GetDelay(EP_SHUTDOWN_OS_DELAY);
    // A UPS told to switch off at once would cut the power of the server it
    // is meant to keep running: without a delay of its own it is not told.
    int upsDelay = reader.GetDelay(EP_SHUTDOWN_UPS_DELAY);
    // Either delay may be -1, which switches off that part of the action.
    auto action = std::make_unique<CUPSActionShutdown>(services, setupTime, osDelay, upsDelay);
    // Read before the move, because the pointer is empty afterwards.
    bool os = action->IsOSShutdownEnabled();
    m_Actions.push_back(std::move(action));
    hbt::CDebug::Trace(hbt::levelInfo, "Setup: ShutdownOS: %s for %s\n", os ? "YES" : "NO", name);
    // The journal records the alarm together with both delays as read, including any -1.
    JournalShutdownAlarmAppeared(m_strName, osDelay, upsDelay);
    std::string message = reader.GetString(EP_SHUTDOWN_OS_MESSAGE);
    // The message goes out at once, during set-up, and not after any delay.
    if (!message.empty()) CUPSActionBroadcast::StaticBroadcast(services, message.c_str());
  }

  if (reader.IsEnabled(EP_BROADCAST_ENABLED)) {
    m_Actions.push_back(std::make_unique<CUPSActionBroadcast>(
        services, setupTime, reader.GetDelay(EP_BROADCAST_DELAY)));
    hbt::CDebug::Trace(hbt::levelInfo, "Setup: broadcast: %s\n", name);
  }

  if (reader.IsEnabled(EP_PAGING_ENABLED)) {
    CUPSActionPaging::Settings paging;
    paging.Port = reader.GetString(EP_PAGING_PORT);
    paging.MessageAdd = reader.GetString(EP_PAGING_MESSAGE_ADD);
    paging.MessageRemove = reader.GetString(EP_PAGING_MESSAGE_REMOVE);
    // Each key is the base name followed by the index in decimal; for example, index 3 reads the
    // key EP_PAGING_PAGERNUMBER followed by "3".
    for (int index = 0; index < CUPSActionPaging::kPagerCount; ++index) {
      paging.PagerNumbers[index] =
          reader.GetString((EP_PAGING_PAGERNUMBER + std::to_string(index)).c_str());
    }
    m_Actions.push_back(std::make_unique<CUPSActionPaging>(
        services, setupTime, reader.GetDelay(EP_PAGING_DELAY), std::move(paging)));
    hbt::CDebug::Trace(hbt::levelInfo, "Setup: paging: %s\n", name);
  }

  if (reader.IsEnabled(EP_SEND_EMAIL_ENABLED)) {
    CUPSActionSendEmail::Settings mail;
    // Both messages are stored already prefixed with the event name and ": ".
    mail.MessageAdd = FormatAlarmMessage(reader.GetString(EP_SEND_EMAIL_MESSAGE_ADD).c_str());
    mail.MessageRemove =
        FormatAlarmMessage(reader.GetString(EP_SEND_EMAIL_MESSAGE_REMOVE).c_str());
    mail.SenderAddress = reader.GetString(EP_SEND_EMAIL_SENDER_ADDRESS);
    // The mail subject is the event name, which is the section name.
    mail.Subject = m_strName;
    for (int index = 0; index < CUPSActionSendEmail::kRecipientCount; ++index) {
      mail.Recipients[index] =
          reader.GetString((EP_SEND_EMAIL_RECIPIENT + std::to_string(index)).c_str());
    }
    m_Actions.push_back(std::make_unique<CUPSActionSendEmail>(
        services, setupTime, reader.GetDelay(EP_SEND_EMAIL_DELAY), std::move(mail)));
    hbt::CDebug::Trace(hbt::levelInfo, "Setup: send email: %s\n", name);
  }

  if (reader.IsEnabled(EP_SYSTEM_COMMAND_ENABLED)) {
    CUPSActionSysCmd::Commands commands;
    commands.PathAdd = reader.GetString(EP_SYSTEM_COMMAND_CMD_PATH_ADD);
    commands.PathRemove = reader.GetString(EP_SYSTEM_COMMAND_CMD_PATH_REMOVE);
    commands.ParamsAdd = reader.GetString(EP_SYSTEM_COMMAND_OPT_CMD_PARAMS_ADD);
    commands.ParamsRemove = reader.GetString(EP_SYSTEM_COMMAND_OPT_CMD_PARAMS_REMOVE);
    m_Actions.push_back(std::make_unique<CUPSActionSysCmd>(
        services, setupTime, reader.GetDelay(EP_SYSTEM_COMMAND_DELAY), std::move(commands)));
    hbt::CDebug::Trace(hbt::levelInfo, "Setup: system command: %s\n", name);
  }

  if (reader.IsEnabled(EP_SNMP_TRAP_ENABLED)) {
    // One entry per slot is pushed even when empty, so community and manager stay paired by index.
    std::vector<std::string> communities;
    std::vector<std::string> managers;
    for (int index = 0; index < CUPSActionSNMPTrap::kSlots; ++index) {
      std::string suffix = std::to_string(index);
      communities.push_back(reader.GetString((EP_SNMP_TRAP_COMMUNITY_NAME + suffix).c_str()));
      managers.push_back(reader.GetString((EP_SNMP_TRAP_AGENT_ADDRESS + suffix).c_str()));
    }
    // The trap action takes no delay or set-up time.
    m_Actions.push_back(std::make_unique<CUPSActionSNMPTrap>(services, std::move(communities),
                                                             std::move(managers)));
    hbt::CDebug::Trace(hbt::levelInfo, "Setup: snmp trap: %s\n", name);
  }

  // An event with no action switched on reports false.
  return !m_Actions.empty();
}

void CUPSEvent::ProcessActions(unsigned long now, bool active, const hbt::IDENTIFIER* id) {
  for (const std::unique_ptr<CUPSAction>& action : m_Actions) {
    // The name pointer stays valid for each call, since m_strName does not change while the loop
    // runs.
    action->DoAction(now, active, m_strName.c_str(), id);
  }
}

bool CUPSEvent::OwesUPSCommand() const {
  for (const std::unique_ptr<CUPSAction>& action : m_Actions) {
    if (action->OwesUPSCommand()) return true;
  }
  return false;
}

hbt::tstring CUPSEvent::FormatAlarmMessage(const char* message) const {
  // A null message gives the name followed by ": " alone.
  return m_strName + ": " + (message != nullptr ? message : "");
}
