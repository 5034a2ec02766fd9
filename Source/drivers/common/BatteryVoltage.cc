/*
 * Works out a battery string's nominal voltage and the graph bands of its measured voltage. Both
 * lookups share ReadNomvltgs, which opens the INI file named by the AppPath setting and asks for
 * its key only once that path is known. FindNominalBatteryVoltage and ChooseNominalBatteryVoltage
 * try the stored setting, then the file, then the threshold table, and only Find writes the
 * setting. BuildBatteryVoltageRanges scales eight default bounds from the nominal voltage and lets
 * a file line replace them in order.
 */
#include "BatteryVoltage.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "INIFile.h"
#include "Itoa.h"
#include "SettingNumbers.h"

namespace hbt {

namespace {

const char kNominalSetting[] = "Nominal Battery Voltage";
const char kAppPathSetting[] = "AppPath";
const char kNominalSection[] = "Nominal Battery Voltages";
const char kRangesSection[] = "Battery Voltage Graph Ranges";

// Measured voltages below each bound belong to that nominal string.
struct Threshold {
  float below;
  int nominal;
};
// Bounds rise in order and the first one above the reading wins: 13.5 gives 12, and 30 gives 36
// because it is not below 28 but is below 42.
const Threshold kThresholds[] = {
    {14.0f, 12}, {28.0f, 24}, {42.0f, 36}, {56.0f, 48}, {84.0f, 72}, {112.0f, 96}, {280.0f, 240},
};
// Returned for any reading of 280 or more, and for NaN, which fails every comparison.
const int kLargestNominal = 288;

size_t SkipBlanks(const std::string& text, size_t pos) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

size_t SkipDigits(const std::string& text, size_t pos) {
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

double Truncated(double value) { return std::trunc(value); }

// The file's value for a key, or "" when there is no file to ask.
tstring ReadNomvltgs(const CPersistentStorageObject& storage, const char* section,
                     const std::function<tstring()>& key) {
  // With no path the key lambda is never called, so the model source is not asked.
  const tstring path = storage.GetString(kAppPathSetting);
  if (path.empty()) return tstring();
  CINIFile file(path.c_str());
  const tstring name = key();
  return file.GetString(section, name.c_str(), "");
}

}  // namespace

int LeadingInteger(const std::string& text) {
  size_t pos = SkipBlanks(text, 0);
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const size_t digits = pos;
  long long value = 0;
  // Keeping values up to INT_MAX + 1 lets "-2147483648" reach INT_MIN exactly, the cap keeps the
  // long long from overflowing, and "99999999999" clamps to INT_MAX.
  for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
    // Past the int range every further digit changes nothing but the size.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (text[pos] - '0');
  }
  // A sign with no digits, or no digits at all, gives 0: "-x" and "abc" both do.
  if (pos == digits) return 0;
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// from_chars is handed the text after any sign, and the sign is applied afterwards: " -1.5e2V"
// parses "1.5e2" and gives -150.
double LeadingReal(const std::string& text) {
  const size_t start = SkipBlanks(text, 0);
  size_t pos = start;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const size_t mantissa = pos;
  pos = SkipDigits(text, pos);
  size_t digits = pos - mantissa;
  if (pos < text.size() && text[pos] == '.') {
    const size_t fraction = pos + 1;
    const size_t end = SkipDigits(text, fraction);
    digits += end - fraction;
    pos = end;
  }
  // Digits on either side of the point count, so ".5" is read but "." or "-" gives 0.
  if (digits == 0) return 0.0;
  // An exponent counts only when digits follow it ("12e" is 12).
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    size_t exp = pos + 1;
    if (exp < text.size() && (text[exp] == '+' || text[exp] == '-')) ++exp;
    const size_t end = SkipDigits(text, exp);
    if (end > exp) pos = end;
  }
  double value = 0.0;
  const auto result = std::from_chars(text.data() + mantissa, text.data() + pos, value);
  // An out-of-range value such as "1e999" fails here and gives 0.
  if (result.ec != std::errc() || !std::isfinite(value)) return 0.0;
  return negative ? -value : value;
}

int NominalFromMeasured(float measured) {
  for (const Threshold& threshold : kThresholds) {
    if (measured < threshold.below) return threshold.nominal;
  }
  return kLargestNominal;
}

// For 48: MinMax 0 to 96, Warning 38 to 42 (0.8 × 48 = 38.4, truncated), Critical 0 to 38 and 79
// to 96 (1.66 × 48 = 79.68, truncated).
BatteryBounds DefaultBatteryBounds(int nominal) {
  const double n = nominal;
  return BatteryBounds{0.0,
                       Truncated(2 * n),
                       Truncated(0.8 * n),
                       Truncated(0.875 * n),
                       0.0,
                       Truncated(0.8 * n),
                       Truncated(1.66 * n),
                       Truncated(2 * n)};
}

// Fields fill bounds from index 0 in order, skipping empty ones. "10,,20\n30" sets bounds 0, 1 and
// 2 to 10, 20 and 30 and leaves the rest at their defaults. A trailing separator ends the loop
// with start past the end.
void ApplyBoundsOverride(const std::string& text, BatteryBounds* bounds) {
  size_t position = 0;
  size_t start = 0;
  while (start <= text.size() && position < bounds->size()) {
    size_t end = text.find_first_of(",\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) (*bounds)[position++] = LeadingReal(text.substr(start, end - start));
    start = end + 1;
  }
}

namespace {

// The setting holds a whole number of volts; anything else ("48V", "abc")
// counts as not known, and the daemon names it.
bool StoredNominal(const tstring& stored, int* nominal) {
  long long volts = 0;
  // Negative values and values above INT_MAX are refused, as is any text ini::ParseWholeNumber
  // rejects; *nominal is written only on success.
  if (!ini::ParseWholeNumber(stored, &volts) || volts < 0 || volts > INT_MAX) return false;
  *nominal = static_cast<int>(volts);
  return true;
}

}  // namespace

int FindNominalBatteryVoltage(const CPersistentStorageObject& storage,
                              const ModelTextSource& model, float measured) {
  const tstring stored = storage.GetString(kNominalSetting);
  int nominal = 0;
  if (StoredNominal(stored, &nominal)) return nominal;

  const tstring listed = ReadNomvltgs(storage, kNominalSection,
                                      [&model]() { return model ? model() : tstring(); });
  // The file's text is read for its leading integer, so "48 V" gives 48, and text with no leading
  // number gives 0.
  nominal = listed.empty() ? NominalFromMeasured(measured) : LeadingInteger(listed);

  // An administrator's text that is no number stays for them to mend.
  if (stored.empty()) {
    char text[kItoaBufferSize];
    // Only an empty setting reaches this write, so the value found is stored once and comes back
    // through StoredNominal on later calls.
    storage.SetString(kNominalSetting, _my_itoa(nominal, text));
  }
  return nominal;
}

bool ChooseNominalBatteryVoltage(const CPersistentStorageObject& storage,
                                 const ModelTextSource& model, float measured, int* nominal,
                                 bool* guessed) {
  // Reset first so that every return path leaves *guessed meaningful.
  if (guessed != nullptr) *guessed = false;
  const tstring stored = storage.GetString(kNominalSetting);
  if (StoredNominal(stored, nominal)) return true;
  const tstring listed = ReadNomvltgs(storage, kNominalSection,
                                      [&model]() { return model ? model() : tstring(); });
  if (!listed.empty()) {
    // The file names this model's battery: that is worth keeping.
    *nominal = FindNominalBatteryVoltage(storage, model, measured);
    return true;
  }
  // The negated test also catches NaN; on this false return *nominal is left as it was.
  if (!(measured > 0)) return false;
  *nominal = NominalFromMeasured(measured);
  if (guessed != nullptr) *guessed = true;
  return true;
}

void BuildBatteryVoltageRanges(const CPersistentStorageObject& storage, int nominal,
                               CRangedDeviceVariableInformationObject* description) {
  if (description == nullptr) return;
  BatteryBounds bounds = DefaultBatteryBounds(nominal);
  const tstring listed = ReadNomvltgs(storage, kRangesSection, [nominal]() {
    // One byte more than kItoaBufferSize leaves room for the V after any int.
    char key[kItoaBufferSize + 1];
    std::snprintf(key, sizeof key, "%dV", nominal);
    return tstring(key);
  });
  if (!listed.empty()) ApplyBoundsOverride(listed, &bounds);

  RangeList& ranges = description->Ranges;
  // Cleared first so that repeated calls replace the bands rather than add to them.
  ranges.clear();
  // Pushed straight into Ranges rather than through AddRange, so the real bounds stay real
  // whatever the description's type.
  ranges.push_back(CRange(MinMax, bounds[0], bounds[1]));
  ranges.push_back(CRange(Warning, bounds[2], bounds[3]));
  ranges.push_back(CRange(Critical, bounds[4], bounds[5]));
  ranges.push_back(CRange(Critical, bounds[6], bounds[7]));
}

}  // namespace hbt
