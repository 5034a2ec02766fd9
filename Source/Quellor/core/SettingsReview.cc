// Start-up review of what the alarm sections and the schedules ask for:
// every setting that the daemon will not read as written is named, with the
// text it read and what that means, so that a mistyped delay or switch
// never acts in silence.
#include <algorithm>
#include <string>
#include <vector>

#include "ActionSettings.h"
#include "AdminNotice.h"
#include "INIFileStore.h"
#include "INILines.h"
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
  CheckScheduleDelays();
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
    const std::string note = actionsettings::DelayReadingNote(key, value(key.key));
    if (!note.empty()) ReportAdminNotice(where + key.key + "=" + note + "\n");
  }
  for (const actionsettings::SIdleAction& idle : actionsettings::FindIdleActions(value)) {
    ReportAdminNotice(where + idle.problem + ": " + idle.enabledKey +
                      "=true does nothing at the alarm\n");
  }
}

void CQuellorApp::CheckScheduleDelays() {
  // As the schedule table reads it.
  int highest = -1;
  if (!ini::ParseInt(m_Settings.GetString(SCHEDULE_KEY, "MaxSchedule", ""), &highest)) highest = -1;
  highest = std::min(highest, CScheduleTable::kHighestIndex);
  const actionsettings::SDelayKey* keys[] = {&actionsettings::ScheduleOSDelayKey(),
                                             &actionsettings::ScheduleRestartDelayKey()};
  for (int index = 0; index <= highest; ++index) {
    const std::string suffix = std::to_string(index);
    if (m_Settings.GetString(SCHEDULE_KEY, ("Type_" + suffix).c_str(), "").empty()) continue;
    for (const actionsettings::SDelayKey* key : keys) {
      const std::string name = key->key + suffix;
      const std::string note =
          actionsettings::DelayReadingNote(*key, m_Settings.GetString(SCHEDULE_KEY, name.c_str(), ""));
      if (note.empty()) continue;
      ReportAdminNotice(m_strINIFile + ": [" SCHEDULE_KEY "] " + name + "=" + note + "\n");
    }
  }
}
