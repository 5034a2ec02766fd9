// Start-up review of the numbers of the daemon's sections and of what the
// alarm sections and the schedules ask for: every setting that the daemon
// will not read as written is named, with the text it read and what that
// means, so that a mistyped number, delay or switch never acts in silence.
#include <algorithm>
#include <string>
#include <vector>

#include "ActionSettings.h"
#include "AdminNotice.h"
#include "INIFileStore.h"
#include "INILines.h"
#include "NumberSettings.h"
#include "QuellorApp.h"
#include "ScheduleTable.h"
#include "SystemSections.h"

std::vector<std::string> CQuellorApp::AlarmSectionsInFile() const {
  std::vector<std::string> sections;
  std::string content, error;
  if (ini::ReadWholeFile(m_strINIFile, /*forUpdate=*/false, &content, &error) !=
      ini::ReadResult::kRead) {
    return sections;
  }
  for (const ini::SectionHeader& header : ini::FindSectionHeaders(content)) {
    // The reads take the first section of a name.
    if (MatchesSectionName(sections, header.name.c_str())) continue;
    if (!MatchesSectionName(StandardAlarmSections(), header.name.c_str())) continue;
    sections.push_back(header.name);
  }
  return sections;
}

void CQuellorApp::CheckActionSettings() {
  CAdminNoticeCheck check("action settings");
  for (const std::string& section : AlarmSectionsInFile()) CheckAlarmSection(section);
  CheckScheduleNumbers();
}

void CQuellorApp::CheckNumberSettings() {
  CAdminNoticeCheck check("number settings");
  for (const SNumberSetting* setting : numbersettings::FixedNumberSettings()) {
    const std::string note = ini::NumberReadingNote(
        setting->number, m_Settings.GetString(setting->section, setting->number.key, ""));
    if (note.empty()) continue;
    ReportAdminNotice(m_strINIFile + ": [" + setting->section + "] " + setting->number.key + "=" +
                      note + "\n");
  }
}

// Values never hold a line feed, so a read that gives one back found no key.
bool CQuellorApp::IsKeyWritten(const std::string& section, const char* key) const {
  static const char kNotWritten[] = "\n";
  return m_Settings.GetString(section.c_str(), key, kNotWritten) != kNotWritten;
}

void CQuellorApp::CheckAlarmSection(const std::string& section) {
  const std::string where = m_strINIFile + ": [" + section + "] ";
  const auto value = [&](const std::string& key) {
    return m_Settings.GetString(section.c_str(), key.c_str(), "");
  };
  for (const char* key : actionsettings::AlarmSwitchKeys()) {
    const std::string text = value(key);
    if (actionsettings::IsSwitchText(text)) continue;
    ReportAdminNotice(where + key + "=\"" + text +
                      "\" is neither true nor false; it is read as false: the action is off. "
                      "Write true to turn it on, false to say it is off\n");
  }
  for (const actionsettings::SDelayKey& key : actionsettings::AlarmDelayKeys()) {
    // A delay left empty under an action switched on was meant to be
    // filled in; a key left out is the documented default.
    const bool emptyMatters =
        actionsettings::IsSwitchOn(value(actionsettings::EnabledKeyOf(key))) &&
        IsKeyWritten(section, key.key);
    const std::string note = actionsettings::DelayReadingNote(key, value(key.key), emptyMatters);
    if (!note.empty()) ReportAdminNotice(where + key.key + "=" + note + "\n");
  }
  for (const actionsettings::SIdleAction& idle : actionsettings::FindIdleActions(value)) {
    ReportAdminNotice(where + idle.problem + ": " + idle.enabledKey +
                      "=true does nothing at the alarm\n");
  }
}

void CQuellorApp::CheckScheduleNumbers() {
  const auto check = [&](const ini::SNumberKey& key, const std::string& name) {
    const std::string text = m_Settings.GetString(SCHEDULE_KEY, name.c_str(), "");
    const std::string note = ini::NumberReadingNote(key, text);
    if (!note.empty()) {
      ReportAdminNotice(m_strINIFile + ": [" SCHEDULE_KEY "] " + name + "=" + note + "\n");
    }
    return ini::ReadNumber(text, key).value;
  };
  // As the schedule table reads them.
  const long long highest = check(numbersettings::MaxScheduleKey(), "MaxSchedule");
  const ini::SNumberKey& type = numbersettings::ScheduleTypeKey();
  for (long long index = 0; index <= highest; ++index) {
    const std::string suffix = std::to_string(index);
    if (check(type, type.key + suffix) == type.fallback) continue;
    for (const ini::SNumberKey& key : numbersettings::ScheduleEntryNumberKeys()) {
      check(key, key.key + suffix);
    }
    check(actionsettings::ScheduleOSDelayKey(), actionsettings::ScheduleOSDelayKey().key + suffix);
    check(actionsettings::ScheduleRestartDelayKey(),
          actionsettings::ScheduleRestartDelayKey().key + suffix);
  }
}
