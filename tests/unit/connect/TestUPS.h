// A scriptable UPS driver for the connection and polling tests. The driver
// plug-in (FakePlugin.cc) only forwards CreateDevice to the test program,
// so the device and its script live here, in the test's own process.
//
// The device "recognises" the UPS when the link runs at Script().answerBaud;
// at other rates it writes Script().bytesWhenWrong to "LastReadByteCount"
// (nothing when that is empty; see also bytesByProbe) and refuses, like a
// real driver's probe.
#ifndef QUELLOR_TESTS_UNIT_CONNECT_TESTUPS_H
#define QUELLOR_TESTS_UNIT_CONNECT_TESTUPS_H

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "AbstractDevice.h"

namespace testups {

// Variables the device offers (beyond the generic protocol and model).
inline constexpr hbt::IDENTIFIER kTemperature{0x7f000001UL};  // integer, logged, ranged
inline constexpr hbt::IDENTIFIER kCondition{0x7f000002UL};    // string enumerator, logged
inline constexpr hbt::IDENTIFIER kVoltage{0x7f000003UL};      // real, logged, no ranges
inline constexpr hbt::IDENTIFIER kSerial{0x7f000004UL};       // identifier-typed
inline constexpr hbt::IDENTIFIER kSecret{0x7f000005UL};       // internal
inline constexpr hbt::IDENTIFIER kLineCount{0x7f000006UL};    // integer
inline constexpr hbt::IDENTIFIER kLineVolts{0x7f000007UL};    // integer array, logged, ranged
inline constexpr hbt::IDENTIFIER kAlarm{0x7f000101UL};
inline constexpr hbt::IDENTIFIER kCommand{0x7f000201UL};

struct Script {
  unsigned answerBaud = 2400;
  std::string bytesWhenWrong = "7";
  // When set, probe n writes bytesByProbe[n % size] in place of
  // bytesWhenWrong: with the driver configured twice, {"7", "0"} makes the
  // first plug-in of every search receive bytes and the second none.
  std::vector<std::string> bytesByProbe;
  bool connectThrows = false;
  // Recognises the UPS only from this probe on (counted from 1), so that a
  // later plug-in of the same search can be the one that finds it.
  std::size_t answerFromProbe = 1;
  // Called at every probe, after it was counted.
  std::function<void()> onProbe;
  // Link rates of every probe, in order, and when each came.
  std::vector<unsigned> probes;
  std::vector<hbt::DWORD> probeTimes;
  int backgroundCalls = 0;
  // Gets of these identifiers throw deCommunications.
  std::set<hbt::DWORD> failingGets;
};

Script& TheScript();
void ResetScript();

class Device : public hbt::CAbstractDeviceObject {
 public:
  Device(hbt::CAbstractCommunicationsObject& link, hbt::CPersistentStorageObject& storage);

  bool IsSetSupported(const hbt::IDENTIFIER& id) const override;
  void Connect() override;
  void ProcessBatch(BatchHandle__*) override { Throw(hbt::deSetUnsupported); }
  void Command(const hbt::IDENTIFIER&, const hbt::CommandParameters&) override {
    Throw(hbt::deCommandUnsupported);
  }
  const hbt::SDeviceVariableObject& Get(const hbt::IDENTIFIER& id) const override;

  // What the UPS reports from now on.
  void SetInt(const hbt::IDENTIFIER& id, int value) { DeviceVariable(id).nValue = value; }
  void SetReal(const hbt::IDENTIFIER& id, double value) { DeviceVariable(id).rValue = value; }
  void SetText(const hbt::IDENTIFIER& id, const char* text) { DeviceVariable(id).strValue = text; }
  void SetLines(const std::vector<int>& volts);
  // The alarms the UPS reports from now on (ID_ALARMS and ID_ALARM_COUNT).
  void SetAlarms(const std::vector<hbt::IDENTIFIER>& alarms);
  // The driver gives up on the UPS, as after repeated failed polls.
  void Lose() { SetState(sConnectionFailed); }

 protected:
  void InternalContinueConnect() override {}
  void InternalPerformBackgroundProcessing() override { ++TheScript().backgroundCalls; }
};

// The device the last successful probe built; null before.
Device* Current();

}  // namespace testups

#endif
