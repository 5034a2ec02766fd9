/*
 * Implements the scriptable UPS device and the extern "C" factory that the plug-in shim looks up
 * in the test process. One process-wide Script records the baud rate and time of each probe and
 * decides whether that probe builds a Device. Connect and Get consult the same Script, so a test
 * can make them throw. Script and current device outlive each test, so ResetScript must run before
 * each one. The Device constructor registers every variable description, with its ranges, and sets
 * the starting values the tests read back.
 */
#include "TestUPS.h"

#include "SerialCommunications.h"

namespace testups {

Script g_script;
// Only records the pointer of the last device built. ResetScript clears it, but nothing does when
// the device is destroyed.
Device* g_current = nullptr;

Script& TheScript() { return g_script; }

void ResetScript() {
  g_script = Script();
  g_current = nullptr;
}

Device* Current() { return g_current; }

Device::Device(hbt::CAbstractCommunicationsObject& link, hbt::CPersistentStorageObject& storage)
    : CAbstractDeviceObject(false, link, storage) {
  DeviceVariable(hbt::ID_PROTOCOL).strValue = "TestProtocol";
  DeviceVariable(hbt::ID_MODEL).strValue = "Model T";
  // Bounds 0–100, warning 25–30, critical 30–40. The starting value of 20 set below falls outside
  // both alert ranges.
  AddVariableInformation(kTemperature, new hbt::CRangedDeviceVariableInformationObject(
                                           "Temperature", "C", hbt::dvdtInteger, hbt::VAR_LOG,
                                           hbt::NULL_IDENTIFIER,
                                           {hbt::CRange(hbt::MinMax, 0, 100),
                                            hbt::CRange(hbt::Warning, 25, 30),
                                            hbt::CRange(hbt::Critical, 30, 40)}));
  auto* condition = new hbt::CEnumVariableInformationObject(
      "Condition", "", hbt::dvdtStringEnumerator, hbt::VAR_LOG | hbt::VAR_TEXT,
      hbt::NULL_IDENTIFIER, {"Good", "Weak", "Dead"});
  condition->SetWarning(1);
  condition->SetCritical(2);
  AddVariableInformation(kCondition, condition);
  AddVariableInformation(kVoltage,
                         new hbt::CRangedDeviceVariableInformationObject(
                             "Voltage", "V", hbt::dvdtReal, hbt::VAR_LOG, hbt::NULL_IDENTIFIER));
  AddVariableInformation(kSerial, new hbt::CDeviceVariableInformationObject(
                                      "Serial", "", hbt::dvdtIdentifier, 0, hbt::NULL_IDENTIFIER));
  AddVariableInformation(kSecret, new hbt::CDeviceVariableInformationObject(
                                      "Secret", "", hbt::dvdtInteger, hbt::VAR_INTERNAL,
                                      hbt::NULL_IDENTIFIER));
  AddVariableInformation(kLineCount, new hbt::CDeviceVariableInformationObject(
                                         "Line Count", "", hbt::dvdtInteger, 0,
                                         hbt::NULL_IDENTIFIER));
  // Unlike the other variables, Line Volts passes kLineCount where the others pass
  // NULL_IDENTIFIER, tying the array to its count. SetLines keeps the two in step.
  AddVariableInformation(kLineVolts, new hbt::CRangedDeviceVariableInformationObject(
                                         "Line Volts", "V", hbt::dvdtInteger, hbt::VAR_LOG,
                                         kLineCount, {hbt::CRange(hbt::Critical, 0, 90)}));
  SetInt(kTemperature, 20);
  SetText(kCondition, "Good");
  SetReal(kVoltage, 230.0);
  // The identifier-typed variable holds its value in idValue, not nValue.
  DeviceVariable(kSerial).idValue = hbt::IDENTIFIER(42);
  SetInt(kSecret, 1);
  SetLines({230, 231});
  AlarmDescription(hbt::langUSEnglish, kAlarm) = "Test Alarm";
  AddSupportedAlarm(kAlarm);
  CommandDescription(hbt::langUSEnglish, kCommand) = "Test Command";
  AddSupportedCommand(kCommand);
}

// The count is written first, then the array is resized to match. {230, 231} gives a count of 2,
// element 0 = 230 and element 1 = 231.
void Device::SetLines(const std::vector<int>& volts) {
  SetInt(kLineCount, static_cast<int>(volts.size()));
  hbt::VariableArray& elements = *DeviceVariable(kLineVolts).GetArray();
  elements.resize(static_cast<unsigned>(volts.size()));
  for (std::size_t i = 0; i < volts.size(); ++i) elements[static_cast<int>(i)]->nValue = volts[i];
}

// Works the same way for the generic alarm count and alarm array.
void Device::SetAlarms(const std::vector<hbt::IDENTIFIER>& alarms) {
  SetInt(hbt::ID_ALARM_COUNT, static_cast<int>(alarms.size()));
  hbt::VariableArray& elements = *DeviceVariable(hbt::ID_ALARMS).GetArray();
  elements.resize(static_cast<unsigned>(alarms.size()));
  for (std::size_t i = 0; i < alarms.size(); ++i) elements[static_cast<int>(i)]->idValue = alarms[i];
}

// Only Voltage claims to be settable, yet ProcessBatch always throws deSetUnsupported.
bool Device::IsSetSupported(const hbt::IDENTIFIER& id) const { return id == kVoltage; }

// Connection succeeds at once unless the script asks Connect to throw deCommunications.
void Device::Connect() {
  if (TheScript().connectThrows) Throw(hbt::deCommunications);
  SetState(sConnected);
}

// failingGets is checked on every call, so a test can make a get fail after the device has
// connected.
const hbt::SDeviceVariableObject& Device::Get(const hbt::IDENTIFIER& id) const {
  if (TheScript().failingGets.count(id) != 0) Throw(hbt::deCommunications);
  return CAbstractDeviceObject::Get(id);
}

}  // namespace testups

// Called by the plug-in shim.
extern "C" hbt::CAbstractDeviceObject* QuellorTestCreateDevice(
    bool, hbt::CAbstractCommunicationsObject& link, hbt::CPersistentStorageObject& storage) {
  testups::Script& script = testups::TheScript();
  // A reference dynamic_cast throws std::bad_cast if the link is not a serial one.
  auto& serial = dynamic_cast<hbt::CSerialCommunicationsObject&>(link);
  script.probes.push_back(serial.GetBaudRate());
  script.probeTimes.push_back(hbt::GetMillSecCount());
  // onProbe runs after the probe is recorded, so it sees this probe in the count.
  if (script.onProbe) script.onProbe();
  // With answerFromProbe = 2, the first probe (size 1 < 2) is refused even at the right rate.
  if (serial.GetBaudRate() != script.answerBaud || script.probes.size() < script.answerFromProbe) {
    // bytesByProbe is picked with probes.size() - 1. With {"7", "0"}, probe 1 gets "7", probe 2
    // gets "0" and probe 3 gets "7" again.
    const std::string& bytes =
        script.bytesByProbe.empty()
            ? script.bytesWhenWrong
            : script.bytesByProbe[(script.probes.size() - 1) % script.bytesByProbe.size()];
    // An empty string leaves LastReadByteCount untouched.
    if (!bytes.empty()) storage.SetString("LastReadByteCount", bytes.c_str());
    return nullptr;
  }
  storage.SetString("LastReadByteCount", "12");
  auto* device = new testups::Device(link, storage);
  testups::g_current = device;
  return device;
}
