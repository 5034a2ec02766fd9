// The start-up's look at the shutdown delays of every section: a UPS that
// would switch off before the server has had time to halt is named here,
// once, as the Alarm actions page names it when the section is saved.
#include <string>
#include <vector>

#include "INIFileStore.h"
#include "INILines.h"
#include "QuellorApp.h"
#include "ShutdownDelays.h"

namespace {

// The names of the file's section headers, in order.
std::vector<std::string> SectionNames(const std::string& content) {
  std::vector<std::string> names;
  for (const ini::Line& line : ini::SplitLines(content)) {
    if (!ini::StartsNewSection(line.text)) continue;
    const std::size_t end = line.text.find(']');
    if (end == std::string_view::npos) continue;
    names.emplace_back(line.text.substr(1, end - 1));
  }
  return names;
}

}  // namespace

void CQuellorApp::CheckShutdownDelaySettings() {
  std::string content, error;
  if (ini::ReadWholeFile(m_strINIFile, /*forUpdate=*/false, &content, &error) !=
      ini::ReadResult::kRead) {
    return;
  }
  for (const std::string& section : SectionNames(content)) {
    std::unique_ptr<CQLRException> warning = CheckShutdownSection(m_strINIFile.c_str(), section);
    if (warning) warning->IfReportToLog();
  }
}
