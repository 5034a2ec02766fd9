/*
 * Tests how the nominal battery voltage is chosen and how the battery voltage graph ranges are
 * built. FindNominalBatteryVoltage tries three sources in order: the stored "Nominal Battery
 * Voltage" setting, then the model's line under "[Nominal Battery Voltages]" in the nomvltgs.ini
 * file named by the "AppPath" setting, then thresholds on the measured voltage. It stores what it
 * chose. ChooseNominalBatteryVoltage follows the same order but keeps a guess from the reading
 * unstored and reports failure when there is no usable reading. BuildBatteryVoltageRanges replaces
 * a description's ranges with four bounds scaled from the nominal value, which a "[Battery Voltage
 * Graph Ranges]" line can override.
 */
#include "BatteryVoltage.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "Itoa.h"

namespace hbt {
namespace {

// Settings in memory that record every key read and written.
class RecordingStorage : public CPersistentStorageObject {
 public:
  // Records every key asked for, and returns an empty string for a key that was never set.
  tstring GetString(const char* key) const override {
    reads.push_back(key);
    auto it = values.find(key);
    return it == values.end() ? "" : it->second;
  }
  // Joins section and key with "/" and passes through the one-key form, so sectioned reads are
  // recorded too.
  tstring GetString(const char* section, const char* key) const override {
    return GetString((std::string(section) + "/" + key).c_str());
  }
  // The interface methods are const, so the recorded maps and lists are mutable.
  void SetString(const char* key, const char* value) const override {
    writes.push_back(std::string(key) + "=" + value);
    values[key] = value;
  }

  bool WasRead(const std::string& key) const {
    for (const auto& k : reads)
      if (k == key) return true;
    return false;
  }

  mutable std::map<std::string, std::string> values;
  mutable std::vector<std::string> reads;
  mutable std::vector<std::string> writes;
};

// A scratch directory holding a "nomvltgs.ini" written by the test.
class ScratchNomvltgs {
 public:
  ScratchNomvltgs() {
    char pattern[] = "/tmp/quellor-nomvltgs-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (dir == nullptr) throw std::runtime_error("mkdtemp failed");
    m_dir = dir;
    m_path = m_dir + "/nomvltgs.ini";
  }
  ~ScratchNomvltgs() {
    unlink(m_path.c_str());
    rmdir(m_dir.c_str());
  }
  void Write(const std::string& content) {
    // Truncates, so each Write replaces the whole file.
    std::ofstream out(m_path, std::ios::trunc);
    out << content;
  }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_dir;
  std::string m_path;
};

// The returned source yields the model text. When asked is given it counts each call, so tests can
// tell whether the model was looked up at all.
ModelTextSource Model(const std::string& text, int* asked = nullptr) {
  return [text, asked]() {
    if (asked) ++*asked;
    return text;
  };
}

struct Bounds {
  double min, max;
};

// Starts with a single MinMax range of 0 to 30, so the tests can see it replaced.
CRangedDeviceVariableInformationObject BatteryDescription() {
  return CRangedDeviceVariableInformationObject("Battery Voltage", "V", dvdtReal,
                                                VAR_LOG | VAR_METER | VAR_TEXT, NULL_IDENTIFIER,
                                                {CRange(MinMax, 0.0, 30.0)});
}

// A built description must hold exactly four ranges: MinMax, Warning, then two Critical ranges,
// one low and one high.
void ExpectRanges(const CRangedDeviceVariableInformationObject& d,
                  const std::vector<Bounds>& expected) {
  ASSERT_EQ(d.Ranges.size(), 4u);
  const RangeType types[] = {MinMax, Warning, Critical, Critical};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.Ranges[i].Type, types[i]) << "range " << i;
    EXPECT_DOUBLE_EQ(d.Ranges[i].Min.rValue, expected[i].min) << "range " << i;
    EXPECT_DOUBLE_EQ(d.Ranges[i].Max.rValue, expected[i].max) << "range " << i;
  }
}

TEST(NominalBatteryVoltage, StoredSettingWinsAndNothingElseIsTouched) {
  // A stored 48 wins for every reading. AppPath is not read, nothing is written, and the model is
  // never asked.
  for (float measured : {5.0f, 27.0f, 300.0f}) {
    RecordingStorage storage;
    storage.values["Nominal Battery Voltage"] = "48";
    storage.values["AppPath"] = "/nonexistent/nomvltgs.ini";
    int asked = 0;
    EXPECT_EQ(FindNominalBatteryVoltage(storage, Model("X", &asked), measured), 48);
    EXPECT_FALSE(storage.WasRead("AppPath"));
    EXPECT_TRUE(storage.writes.empty());
    EXPECT_EQ(asked, 0);
  }
}

// "48V" is no whole number: read as not known, so the voltage comes from the
// measurement, and the administrator's text stays for them to mend (the
// daemon names it).
TEST(NominalBatteryVoltage, StoredSettingThatIsNoWholeNumberIsNotKnownAndStaysAsItIs) {
  // Stored text must be a whole number to count, even though the nomvltgs.ini reader accepts
  // "36V". Here 27.0 falls back to the thresholds and gives 24.
  for (const char* text : {"abc", "48V"}) {
    RecordingStorage storage;
    storage.values["Nominal Battery Voltage"] = text;
    EXPECT_EQ(FindNominalBatteryVoltage(storage, Model("X"), 27.0f), 24) << text;
    EXPECT_TRUE(storage.writes.empty()) << text;
    EXPECT_EQ(storage.values["Nominal Battery Voltage"], text);
  }
}

TEST(NominalBatteryVoltage, ThresholdsOnTheMeasuredVoltageAreStrict) {
  const struct {
    float measured;
    int nominal;
  } cases[] = {{13.9f, 12}, {14.0f, 24}, {27.99f, 24}, {28.0f, 36}, {41.0f, 36}, {55.9f, 48},
               {56.0f, 72}, {83.9f, 72}, {84.0f, 96}, {111.9f, 96}, {112.0f, 240},
               {279.9f, 240}, {280.0f, 288}, {1000.0f, 288}, {0.0f, 12}, {-7.5f, 12}};
  // A reading equal to a threshold moves up: 13.9 gives 12 and 14.0 gives 24, 279.9 gives 240 and
  // 280.0 gives 288. Zero and negative readings give 12.
  for (const auto& c : cases) {
    RecordingStorage storage;
    int asked = 0;
    EXPECT_EQ(FindNominalBatteryVoltage(storage, Model("X", &asked), c.measured), c.nominal)
        << c.measured;
    // The chosen value is stored as decimal text, so later calls take the stored-setting path.
    EXPECT_EQ(storage.values["Nominal Battery Voltage"], std::to_string(c.nominal));
    // Without "AppPath" the model is never asked for: asking would make it
    // a supported variable of the device.
    EXPECT_EQ(asked, 0);
  }
}

TEST(NominalBatteryVoltage, LaterCallsReturnTheStoredValueWhateverIsMeasured) {
  RecordingStorage storage;
  // The first call stores 12 from 13.0. The second returns that stored 12 although 200.0 would
  // give 240, so there is only one write.
  EXPECT_EQ(FindNominalBatteryVoltage(storage, Model("X"), 13.0f), 12);
  EXPECT_EQ(FindNominalBatteryVoltage(storage, Model("X"), 200.0f), 12);
  EXPECT_EQ(storage.writes.size(), 1u);
}

TEST(NominalBatteryVoltage, ModelLineInNomvltgsDecides) {
  const struct {
    const char* value;
    int nominal;
  } cases[] = {{"36", 36}, {"36V", 36}, {" 36", 36}, {"V36", 0}, {"-12", -12}};
  for (const auto& c : cases) {
    ScratchNomvltgs file;
    file.Write(std::string("[Nominal Battery Voltages]\nOR-1000=") + c.value + "\nOther=96\n");
    RecordingStorage storage;
    storage.values["AppPath"] = file.Path();
    for (float measured : {13.0f, 500.0f}) {
      // Erased so the second reading goes through the file again rather than the stored value.
      storage.values.erase("Nominal Battery Voltage");
      // The file says "OR-1000" and the model reports "or-1000", so the model name is matched
      // without regard to case.
      EXPECT_EQ(FindNominalBatteryVoltage(storage, Model("or-1000"), measured), c.nominal)
          << c.value;
      EXPECT_EQ(storage.values["Nominal Battery Voltage"], std::to_string(c.nominal));
    }
  }
}

TEST(NominalBatteryVoltage, NoLineForTheModelFallsBackToThresholds) {
  const struct {
    const char* content;  // nullptr: no file at all
  } cases[] = {{"[Nominal Battery Voltages]\nOther=96\n"},
               {"[Nominal Battery Voltages]\nOR-1000=\n"},
               {"[Something Else]\nOR-1000=96\n"},
               {nullptr}};
  for (const auto& c : cases) {
    ScratchNomvltgs file;
    if (c.content) file.Write(c.content);
    RecordingStorage storage;
    storage.values["AppPath"] = file.Path();
    int asked = 0;
    EXPECT_EQ(FindNominalBatteryVoltage(storage, Model("OR-1000", &asked), 50.0f), 48);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(storage.values["Nominal Battery Voltage"], "48");
  }
}

// What the drivers use: a guess from one reading is never stored, and a
// reading of nothing guesses nothing.
TEST(ChosenNominalBatteryVoltage, GuessFromAReadingIsUsedButNotStored) {
  const struct {
    float measured;
    bool found;
    int nominal;
  } cases[] = {{13.9f, true, 12}, {27.4f, true, 24}, {300.0f, true, 288}, {0.0f, false, 0},
               {-3.0f, false, 0}, {std::numeric_limits<float>::quiet_NaN(), false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.measured);
    RecordingStorage storage;
    int nominal = 0;
    EXPECT_EQ(ChooseNominalBatteryVoltage(storage, Model("X"), c.measured, &nominal), c.found);
    if (c.found) {
      EXPECT_EQ(nominal, c.nominal);
    }
    EXPECT_TRUE(storage.writes.empty());
  }
}

TEST(ChosenNominalBatteryVoltage, StoredSettingAndModelLineWinAndTheLineIsKept) {
  RecordingStorage stored;
  stored.values["Nominal Battery Voltage"] = "48";
  int nominal = 0;
  // The stored setting wins even with a reading of 0 that would otherwise give nothing.
  EXPECT_TRUE(ChooseNominalBatteryVoltage(stored, Model("X"), 0.0f, &nominal));
  EXPECT_EQ(nominal, 48);
  EXPECT_TRUE(stored.writes.empty());

  ScratchNomvltgs file;
  file.Write("[Nominal Battery Voltages]\nOR-1000=36\n");
  RecordingStorage listed;
  listed.values["AppPath"] = file.Path();
  // A model line decides over the reading of 13.0 and is stored, unlike a threshold guess.
  EXPECT_TRUE(ChooseNominalBatteryVoltage(listed, Model("OR-1000"), 13.0f, &nominal));
  EXPECT_EQ(nominal, 36);
  EXPECT_EQ(listed.values["Nominal Battery Voltage"], "36");

  RecordingStorage unlisted;
  unlisted.values["AppPath"] = file.Path();
  // The model has no line, so the threshold guess 12 is used but not written.
  EXPECT_TRUE(ChooseNominalBatteryVoltage(unlisted, Model("Other"), 13.0f, &nominal));
  EXPECT_EQ(nominal, 12);
  EXPECT_TRUE(unlisted.writes.empty());
}

TEST(BatteryVoltageRanges, DefaultsScaleWithTheNominalVoltage) {
  const struct {
    int nominal;
    std::vector<Bounds> ranges;
  } cases[] = {
      {12, {{0, 24}, {9, 10}, {0, 9}, {19, 24}}},
      {24, {{0, 48}, {19, 21}, {0, 19}, {39, 48}}},
      {36, {{0, 72}, {28, 31}, {0, 28}, {59, 72}}},
      {48, {{0, 96}, {38, 42}, {0, 38}, {79, 96}}},
      {72, {{0, 144}, {57, 63}, {0, 57}, {119, 144}}},
      {96, {{0, 192}, {76, 84}, {0, 76}, {159, 192}}},
      {240, {{0, 480}, {192, 210}, {0, 192}, {398, 480}}},
      {288, {{0, 576}, {230, 252}, {0, 230}, {478, 576}}},
      {0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nominal);
    RecordingStorage storage;
    auto description = BatteryDescription();
    // With no AppPath setting there is no file to read, so only the defaults apply and nothing is
    // written.
    BuildBatteryVoltageRanges(storage, c.nominal, &description);
    ExpectRanges(description, c.ranges);
    EXPECT_TRUE(storage.writes.empty());
  }
}

TEST(BatteryVoltageRanges, NomvltgsLineReplacesBoundsInOrder) {
  const struct {
    const char* line;
    std::vector<Bounds> ranges;
  } cases[] = {
      {"48V=10,100", {{10, 100}, {38, 42}, {0, 38}, {79, 96}}},
      {"48v=10,100", {{10, 100}, {38, 42}, {0, 38}, {79, 96}}},
      {"48V=10,,100", {{10, 100}, {38, 42}, {0, 38}, {79, 96}}},
      {"48V=,,10,100,", {{10, 100}, {38, 42}, {0, 38}, {79, 96}}},
      {"48V=1,2,3,4,5,6,7,8,9,10", {{1, 2}, {3, 4}, {5, 6}, {7, 8}}},
      {"48V=abc,50.5", {{0, 50.5}, {38, 42}, {0, 38}, {79, 96}}},
      {"48V=%s%n%d,%x", {{0, 0}, {38, 42}, {0, 38}, {79, 96}}},
      {"48V=1e999,12.5V", {{0, 12.5}, {38, 42}, {0, 38}, {79, 96}}},
      {"24V=1,2", {{0, 96}, {38, 42}, {0, 38}, {79, 96}}},
      {"48V=", {{0, 96}, {38, 42}, {0, 38}, {79, 96}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchNomvltgs file;
    file.Write(std::string("[Battery Voltage Graph Ranges]\n") + c.line + "\n");
    RecordingStorage storage;
    storage.values["AppPath"] = file.Path();
    auto description = BatteryDescription();
    BuildBatteryVoltageRanges(storage, 48, &description);
    ExpectRanges(description, c.ranges);
  }
}

TEST(BatteryVoltageRanges, MissingFileGivesDefaults) {
  RecordingStorage storage;
  storage.values["AppPath"] = "/nonexistent/dir/nomvltgs.ini";
  auto description = BatteryDescription();
  BuildBatteryVoltageRanges(storage, 24, &description);
  ExpectRanges(description, {{0, 48}, {19, 21}, {0, 19}, {39, 48}});
}

TEST(BatteryVoltageRanges, PreviousRangesAreReplacedNotAppended) {
  RecordingStorage storage;
  auto description = BatteryDescription();
  // An extra Warning range is added, and building twice still leaves exactly four ranges, so each
  // build clears what came before.
  description.AddRange(CRange(Warning, 1.0, 2.0));
  BuildBatteryVoltageRanges(storage, 12, &description);
  BuildBatteryVoltageRanges(storage, 12, &description);
  ExpectRanges(description, {{0, 24}, {9, 10}, {0, 9}, {19, 24}});
}

// Without a description there is nothing to give ranges to: the settings
// are not asked for "nomvltgs.ini", its lines are not read, and nothing is
// written, even with a file that would set the ranges.
TEST(BatteryVoltageRanges, NullDescriptionIsLeftAlone) {
  ScratchNomvltgs file;
  file.Write("[Battery Voltage Graph Ranges]\n12V=1,2,3,4,5,6,7,8\n");
  RecordingStorage storage;
  storage.values["AppPath"] = file.Path();
  // With no description the storage is not read at all, not even for AppPath.
  BuildBatteryVoltageRanges(storage, 12, nullptr);
  EXPECT_TRUE(storage.reads.empty()) << storage.reads.front();
  EXPECT_TRUE(storage.writes.empty()) << storage.writes.front();
}

TEST(BatteryVoltageRanges, LineFeedsSeparateFieldsLikeCommas) {
  // Index 3 is the Warning max, so the three fields fill indexes 0 to 2 and 42 keeps its default.
  // The empty field between the two line feeds is skipped, just like an empty field between
  // commas.
  BatteryBounds bounds = DefaultBatteryBounds(48);
  ApplyBoundsOverride("10\n\n100,5", &bounds);
  EXPECT_DOUBLE_EQ(bounds[0], 10);
  EXPECT_DOUBLE_EQ(bounds[1], 100);
  EXPECT_DOUBLE_EQ(bounds[2], 5);
  EXPECT_DOUBLE_EQ(bounds[3], 42);
}

TEST(LeadingNumbers, IntegerAndRealForms) {
  // LeadingInteger skips leading spaces, takes a sign and digits up to the first other character,
  // gives 0 when there are no digits, and clamps overflow to INT_MAX or INT_MIN.
  EXPECT_EQ(LeadingInteger("36V"), 36);
  EXPECT_EQ(LeadingInteger("  -7x"), -7);
  EXPECT_EQ(LeadingInteger("+"), 0);
  EXPECT_EQ(LeadingInteger(""), 0);
  EXPECT_EQ(LeadingInteger("99999999999999999999"), INT_MAX);
  EXPECT_EQ(LeadingInteger("-99999999999999999999"), INT_MIN);
  // LeadingReal reads a decimal with an optional fraction and exponent, and keeps "3e" as 3.
  // "inf", "nan" and a lone "." give 0, and "0x10" stops at the x, so it also gives 0.
  EXPECT_DOUBLE_EQ(LeadingReal("12.5V"), 12.5);
  EXPECT_DOUBLE_EQ(LeadingReal(" -.5"), -0.5);
  EXPECT_DOUBLE_EQ(LeadingReal("1e2"), 100.0);
  EXPECT_DOUBLE_EQ(LeadingReal("3e"), 3.0);
  EXPECT_DOUBLE_EQ(LeadingReal("."), 0.0);
  EXPECT_DOUBLE_EQ(LeadingReal("inf"), 0.0);
  EXPECT_DOUBLE_EQ(LeadingReal("nan"), 0.0);
  EXPECT_DOUBLE_EQ(LeadingReal("0x10"), 0.0);
}

TEST(MyItoa, WritesDecimalTextIntoTheCallersBuffer) {
  char buffer[kItoaBufferSize];
  // _my_itoa writes into the buffer the caller passes, which must hold kItoaBufferSize characters,
  // and returns that same pointer. INT_MIN, whose magnitude does not fit in an int, still comes
  // out in full.
  EXPECT_EQ(_my_itoa(0, buffer), buffer);
  EXPECT_STREQ(buffer, "0");
  EXPECT_STREQ(_my_itoa(-45, buffer), "-45");
  EXPECT_STREQ(_my_itoa(INT_MIN, buffer), "-2147483648");
  EXPECT_STREQ(_my_itoa(INT_MAX, buffer), "2147483647");
}

}  // namespace
}  // namespace hbt
