/*
 * Supplies the names of the INI sections reserved for the service: a fixed list, plus the
 * US-English descriptions of the standard UPS alarms. The alarm texts are read by building a
 * device object with no working link or storage and asking it for each alarm's description. Both
 * lists are built into function-local statics on their first call and returned by reference.
 * MatchesSectionName compares a name against any such list ignoring case. NearestSectionName picks
 * the closest entry by a case-folded edit distance that also counts a swap of neighbours as one
 * edit.
 */
#include "SystemSections.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "Identifiers.h"
#include "NullDeviceParts.h"
#include "UPSDevice.h"

namespace {

// The alarm texts are taken from the UPS device class itself, so that a
// text added or changed there is covered here too. The probe device talks
// to nothing: it only registers its tables.
class CAlarmTextProbe : public hbt::CUPSDeviceObject {
 public:
  // Every override is empty, so the probe is only good for GetAlarmDescription lookups; it never
  // connects or processes anything.
  CAlarmTextProbe(hbt::CAbstractCommunicationsObject& link, hbt::CPersistentStorageObject& storage)
      : hbt::CUPSDeviceObject(false, link, storage) {}
  bool IsSetSupported(const hbt::IDENTIFIER&) const override { return false; }
  void Connect() override {}
  void ProcessBatch(BatchHandle__*) override {}
  void Command(const hbt::IDENTIFIER&, const hbt::CommandParameters&) override {}

 protected:
  void InternalContinueConnect() override {}
  void InternalPerformBackgroundProcessing() override {}
};

// Identifiers whose description comes back empty are skipped, so the list can be shorter than
// kAlarms. The two fixed names are appended even if one of them was already read.
std::vector<std::string> ReadStandardAlarmTexts() {
  static const hbt::IDENTIFIER kAlarms[] = {
      hbt::ID_ALARM_GENERAL_FAILURE,      hbt::ID_ALARM_TEMPERATURE,
      hbt::IDUPS_ALARM_AWAITING_POWER,    hbt::IDUPS_ALARM_BYPASS_BAD,
      hbt::IDUPS_ALARM_CHARGER_FAILURE,   hbt::IDUPS_ALARM_FAN_FAILURE,
      hbt::IDUPS_ALARM_FUSE_FALURE,       hbt::IDUPS_ALARM_INPUT_BAD,
      hbt::IDUPS_ALARM_OUTPUT_BAD,        hbt::IDUPS_ALARM_OUTPUT_OFF,
      hbt::IDUPS_ALARM_OVERLOAD,          hbt::IDUPS_ALARM_SHUTDOWN_IMMINENT,
      hbt::IDUPS_ALARM_SHUTDOWN_PENDING,  hbt::IDUPS_ALARM_SYSTEM_OFF,
      hbt::IDUPS_ALARM_UPS_SHUTDOWN,      hbt::IDUPS_ALARM_BATTERY_BAD,
      hbt::IDUPS_ALARM_LOW_BATTERY,       hbt::IDUPS_ALARM_DEPLETED_BATTERY,
      hbt::IDUPS_ALARM_ON_BYPASS,         hbt::IDUPS_ALARM_ON_BATTERY,
      hbt::IDUPS_ALARM_UPS_FAILURE,
  };
  // The link and the storage are declared before the probe, so they outlive it: locals are
  // destroyed in reverse order.
  hbt::CNullCommunicationsObject link;
  hbt::CNullStorageObject storage;
  CAlarmTextProbe probe(link, storage);
  std::vector<std::string> texts;
  for (const hbt::IDENTIFIER& id : kAlarms) {
    const hbt::tstring& text = probe.GetAlarmDescription(id, hbt::langUSEnglish);
    if (!text.empty()) texts.push_back(text);
  }
  // The contact-closure mode raises these two under its own fixed names.
  texts.push_back("Low Battery");
  texts.push_back("On Battery");
  return texts;
}

char Folded(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Edits between the two texts, a swap of two neighbours counting as one.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // The table has (n+1)×(m+1) cells. Row 0 and column 0 hold the cost of inserting or deleting
  // every character so far.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      std::size_t change = Folded(a[i - 1]) == Folded(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // This is the swap of two neighbours. For "ab" against "ba", the plain steps give d[2][2] =
      // 2, but here d[0][0] + 1 = 1 wins.
      if (i > 1 && j > 1 && Folded(a[i - 1]) == Folded(b[j - 2]) &&
          Folded(a[i - 2]) == Folded(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::string NearestSectionName(const std::string& name, const std::vector<std::string>& names) {
  // The limit is a third of the length, and at least 1. "Debgu" (5 letters) gets limit 1 and is
  // one swap from "Debug", so it is returned. best starts above the limit, so a farther candidate
  // is never taken, and the strict < keeps the earlier candidate on a tie.
  const std::size_t limit = std::max<std::size_t>(1, name.size() / 3);
  std::string nearest;
  std::size_t best = limit + 1;
  for (const std::string& candidate : names) {
    std::size_t distance = EditDistance(name, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

const std::vector<std::string>& FixedSystemSections() {
  static const std::vector<std::string> kSections = {
      "HBT", "API", "Web Server", "Comms", "Server", "Debug", "Schedule", "DefaultUser",
  };
  return kSections;
}

const std::vector<std::string>& StandardAlarmSections() {
  // Built once, on the first call; C++11 makes this initialization of a static run exactly once.
  static const std::vector<std::string> texts = ReadStandardAlarmTexts();
  return texts;
}

bool MatchesSectionName(const std::vector<std::string>& names, const char* name) {
  if (name == nullptr) return false;
  for (const std::string& candidate : names) {
    // An empty name matches only an empty entry.
    if (::strcasecmp(candidate.c_str(), name) == 0) return true;
  }
  return false;
}
