/*
 * Checks the shared behaviour of CAbstractDeviceObject through RecordingDevice, a minimal driver
 * that records the batch entries, command arguments and background hooks the base class hands it.
 * Each test gets a fresh fixture in which the device borrows a SilentLink and a MemoryStorage.
 * DeviceErrorOf turns a thrown exception pointer into an owned result, so a test can assert on the
 * error identifier and on the device that raised it. The cases cover the starting state, the
 * generic variable descriptions, Get, alarm and command texts, command parameter checks, supported
 * sets, the batch lifecycle of Set, and the state dispatch of background processing.
 */
#include "AbstractDevice.h"

#include <gtest/gtest.h>

#include <functional>

#include "unit/device/DeviceFakes.h"

namespace hbt {
namespace {

using quellor_test::MemoryStorage;
using quellor_test::Owned;
using quellor_test::SilentLink;

// A language other than langUSEnglish; no generic alarm texts are registered under it, so lookups
// return an empty string until a test stores one.
const IDENTIFIER kOtherLanguage(7UL);
// A command with no generic parameters, so tests can attach their own parameter list to it.
const IDENTIFIER kTestCommand(0x80000005UL);

// A driver with just enough behaviour to observe the base class.
class RecordingDevice : public CAbstractDeviceObject {
 public:
  // The async flag goes straight to the base constructor; IsAsync reports it back unchanged.
  RecordingDevice(CAbstractCommunicationsObject& link, CPersistentStorageObject& storage,
                  bool async = false)
      : CAbstractDeviceObject(async, link, storage) {}

  // Reports every identifier as settable.
  bool IsSetSupported(const IDENTIFIER&) const override { return true; }
  void Connect() override { SetState(sConnected); }
  // Entries are recorded before the optional throw, so processed still shows what arrived when
  // failBatch makes the batch fail with deSetUnsupported.
  void ProcessBatch(BatchHandle__* batch) override {
    for (const BatchEntry& entry : batch->Entries) processed.push_back(entry);
    if (failBatch) Throw(deSetUnsupported);
  }
  // openBatches counts batches created minus batches closed; a zero after Set shows that the base
  // class closed the batch it opened.
  BatchHandle__* CreateBatch() override {
    ++openBatches;
    return CAbstractDeviceObject::CreateBatch();
  }
  // Only a non-null handle decrements, so CloseBatch(nullptr) leaves the count alone while the
  // base still receives the call.
  void CloseBatch(BatchHandle__* batch) override {
    if (batch) --openBatches;
    CAbstractDeviceObject::CloseBatch(batch);
  }
  void Command(const IDENTIFIER& id, const CommandParameters& params) override {
    // Validation runs first; when it throws, no arguments are appended, which is why a mismatched
    // call leaves commandArgs unchanged.
    CheckCommandParams(id, params);
    for (const SDeviceVariableObject& p : params) commandArgs.push_back(p.nValue);
  }
  // The two hooks append distinct tags, so the dispatch test can see which one
  // PerformBackgroundProcessing chose.
  void InternalContinueConnect() override { calls.push_back("connect-step"); }
  void InternalPerformBackgroundProcessing() override { calls.push_back("poll-step"); }

  // Access for the tests to what only drivers may touch.
  using CAbstractDeviceObject::AddCommandParam;
  using CAbstractDeviceObject::AddSupportedAlarm;
  using CAbstractDeviceObject::AddSupportedCommand;
  using CAbstractDeviceObject::AddVariableInformation;
  using CAbstractDeviceObject::AlarmDescription;
  using CAbstractDeviceObject::CommandDescription;
  using CAbstractDeviceObject::CommandParamInfo;
  using CAbstractDeviceObject::DeviceVariable;
  using CAbstractDeviceObject::DeviceVariableInfo;
  using CAbstractDeviceObject::GetCommunicationsObject;
  using CAbstractDeviceObject::GetStorageObject;
  using CAbstractDeviceObject::SetState;

  // Copies of every entry handed to ProcessBatch, in arrival order, across all batches.
  std::vector<BatchEntry> processed;
  std::vector<std::string> calls;
  std::vector<int> commandArgs;
  // When true, ProcessBatch throws after recording its entries.
  bool failBatch = false;
  int openBatches = 0;
};

// device is declared after link and storage because members initialise in declaration order and
// the device binds references to both.
class AbstractDevice : public ::testing::Test {
 protected:
  SilentLink link;
  MemoryStorage storage;
  RecordingDevice device{link, storage};
};

// Runs `action` and returns the device error it throws (null if none).
std::unique_ptr<CDeviceExceptionObject> DeviceErrorOf(const std::function<void()>& action) {
  // Device errors are thrown as pointers; Owned takes ownership so the object is freed when the
  // test ends. Exceptions of any other type propagate and fail the test.
  try {
    action();
  } catch (CDeviceExceptionObject* e) {
    return Owned(e);
  }
  return nullptr;
}

TEST_F(AbstractDevice, StartsIdleWithBorrowedPeers) {
  EXPECT_EQ(device.GetState(), CAbstractDeviceObject::sIdle);
  EXPECT_FALSE(device.IsConnected());
  EXPECT_FALSE(device.IsAsync());
  EXPECT_EQ(&device.GetCommunicationsObject(), &link);
  EXPECT_EQ(&device.GetStorageObject(), &storage);
  // A second device on the same peers, used only to see the async flag reach IsAsync.
  RecordingDevice async(link, storage, true);
  EXPECT_TRUE(async.IsAsync());
  // Connect in RecordingDevice only sets sConnected, which is what IsConnected reports.
  device.Connect();
  EXPECT_TRUE(device.IsConnected());
}

TEST_F(AbstractDevice, RegistersTheGenericDescriptionsOnly) {
  const struct {
    IDENTIFIER id;
    const char* name;
    DeviceVariableDataType type;
    DWORD usage;
  } expected[] = {
      {ID_PROTOCOL, "Protocol", dvdtString, 0},
      {ID_MANUFACTURER, "Manufacturer", dvdtString, VAR_TEXT},
      {ID_MODEL, "Model", dvdtString, VAR_TEXT},
      {ID_VERSION, "Version", dvdtString, VAR_TEXT},
      {ID_NAME, "Name", dvdtString, VAR_TEXT},
      {ID_ALARM_COUNT, "Alarm Count", dvdtInteger, VAR_TEXT},
      {ID_ALARMS, "Alarms", dvdtIdentifier, VAR_INTERNAL},
      {ID_VERSION2, "Version 2", dvdtString, VAR_TEXT},
      {ID_VERSION3, "Version 3", dvdtString, VAR_TEXT},
      {ID_VERSION4, "Version 4", dvdtString, VAR_TEXT},
      {ID_DEVICESTATUS, "Device Status", dvdtInteger, VAR_INTERNAL},
  };
  // The base class registers exactly these eleven descriptions and nothing more.
  ASSERT_EQ(device.GetKnownVariables().size(), 11u);
  auto known = device.GetKnownVariables().begin();
  for (const auto& e : expected) {
    // Known variables iterate in ascending identifier order, so the expected table must be listed
    // in that order.
    EXPECT_EQ(*known++, e.id);  // ascending identifier order
    const CDeviceVariableInformationObject* info = device.GetVariableInformation(e.id);
    EXPECT_STREQ(info->GetName(langUSEnglish), e.name);
    EXPECT_STREQ(info->GetUnit(langUSEnglish), "");
    EXPECT_EQ(info->Type, e.type);
    EXPECT_EQ(info->Usage, e.usage);
    // Only ID_ALARMS names a count variable, ID_ALARM_COUNT; every other description has
    // NULL_IDENTIFIER.
    EXPECT_EQ(info->CountId, e.id == ID_ALARMS ? ID_ALARM_COUNT : NULL_IDENTIFIER);
  }
  // Descriptions alone do not make a variable, alarm or command supported; the supported sets stay
  // empty until a driver fills them.
  EXPECT_TRUE(device.GetSupportedVariables().empty());
  EXPECT_TRUE(device.GetSupportedAlarms().empty());
  EXPECT_TRUE(device.GetSupportedCommands().empty());
}

TEST_F(AbstractDevice, GetNeedsAValueTheDriverCreated) {
  // ID_PROTOCOL has a description but no value yet, so Get throws deGetUnsupported and names this
  // device.
  auto error = DeviceErrorOf([&] { device.Get(ID_PROTOCOL); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetIdentifier(), deGetUnsupported);
  EXPECT_EQ(error->GetDevice(), &device);
  EXPECT_FALSE(device.IsGetSupported(ID_PROTOCOL));

  // DeviceVariable creates the stored value on first access; from then on IsGetSupported, Get and
  // GetSupportedVariables all see it.
  device.DeviceVariable(ID_PROTOCOL).strValue = "Test Protocol";
  EXPECT_TRUE(device.IsGetSupported(ID_PROTOCOL));
  EXPECT_EQ(device.Get(ID_PROTOCOL).strValue, "Test Protocol");
  EXPECT_EQ(device.GetSupportedVariables(), IdentifierSet{ID_PROTOCOL});
  // The same value on later calls.
  EXPECT_EQ(&device.DeviceVariable(ID_PROTOCOL), &device.Get(ID_PROTOCOL));
}

TEST_F(AbstractDevice, UnknownDescriptionsThrowUnknownVariable) {
  // IDUPS_BATTERY_STATUS has no generic description; both the public reader and the driver
  // accessor throw deUnknownVariableId.
  auto error = DeviceErrorOf([&] { device.GetVariableInformation(IDUPS_BATTERY_STATUS); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetIdentifier(), deUnknownVariableId);
  EXPECT_EQ(error->GetDevice(), &device);
  error = DeviceErrorOf([&] { device.DeviceVariableInfo(IDUPS_BATTERY_STATUS); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetIdentifier(), deUnknownVariableId);
}

TEST_F(AbstractDevice, DriverReplacesADescriptionThroughItsSlot) {
  // The slot is a reference to the stored pointer, so assigning through it replaces the
  // description in place; the old object is deleted here before the new one is stored.
  CDeviceVariableInformationObject*& slot = device.DeviceVariableInfo(ID_MODEL);
  delete slot;
  slot = new CDeviceVariableInformationObject("Model Name", "", dvdtString, VAR_TEXT,
                                              NULL_IDENTIFIER);
  EXPECT_STREQ(device.GetVariableInformation(ID_MODEL)->GetName(langUSEnglish), "Model Name");

  // AddVariableInformation adds a new identifier to the known set along with its description.
  device.AddVariableInformation(
      IDUPS_BATTERY_STATUS,
      new CDeviceVariableInformationObject("Battery", "", dvdtString, 0, NULL_IDENTIFIER));
  EXPECT_EQ(device.GetKnownVariables().count(IDUPS_BATTERY_STATUS), 1u);
  EXPECT_STREQ(device.GetVariableInformation(IDUPS_BATTERY_STATUS)->GetName(langUSEnglish),
               "Battery");
}

TEST_F(AbstractDevice, GenericAlarmTextsAreEnglishOnly) {
  // Generic alarm texts exist only in US English; another language, or an identifier with no
  // registered text, yields an empty string instead of an error.
  EXPECT_EQ(device.GetAlarmDescription(ID_ALARM_TEMPERATURE, langUSEnglish), "Temperature Bad");
  EXPECT_EQ(device.GetAlarmDescription(ID_ALARM_GENERAL_FAILURE, langUSEnglish),
            "General Failure");
  EXPECT_EQ(device.GetAlarmDescription(ID_ALARM_TEMPERATURE, kOtherLanguage), "");
  EXPECT_EQ(device.GetAlarmDescription(IDUPS_ALARM_OVERLOAD, langUSEnglish), "");
  EXPECT_EQ(device.GetCommandDescription(IDUPS_COMMAND_BYPASS, langUSEnglish), "");
}

// The modifiable forms take (language, id), the readers (id, language): a
// text registered through one must come back through the other.
TEST_F(AbstractDevice, TextsRegisteredByLanguageAndIdReadBackByIdAndLanguage) {
  const IDENTIFIER alarm = IDUPS_ALARM_ON_BATTERY;
  const IDENTIFIER command = IDUPS_COMMAND_ABORT_TEST;
  // The writers take (language, id); both arguments are IDENTIFIERs, so swapping them still
  // compiles but uses a different key.
  device.AlarmDescription(kOtherLanguage, alarm) = "Sur batterie";
  device.CommandDescription(kOtherLanguage, command) = "Annuler le test";

  EXPECT_EQ(device.GetAlarmDescription(alarm, kOtherLanguage), "Sur batterie");
  EXPECT_EQ(device.GetCommandDescription(command, kOtherLanguage), "Annuler le test");
  // Reading with the arguments swapped finds nothing, and the text stays tied to the language it
  // was stored under.
  EXPECT_EQ(device.GetAlarmDescription(kOtherLanguage, alarm), "");
  EXPECT_EQ(device.GetCommandDescription(kOtherLanguage, command), "");
  EXPECT_EQ(device.GetAlarmDescription(alarm, langUSEnglish), "");

  // Alarms and commands with the same value stay apart.
  device.AlarmDescription(langUSEnglish, IDUPS_ALARM_AWAITING_POWER) = "alarm text";
  // Alarm texts and command texts are kept apart, so text stored for an alarm never answers a
  // command lookup.
  EXPECT_EQ(device.GetCommandDescription(IDUPS_COMMAND_STARTUP, langUSEnglish), "");
}

TEST_F(AbstractDevice, CommandParametersKeepOrderAndShareTheEmptyList) {
  // Commands without parameters all return the same empty list object, which is why the second
  // lookup has the same address.
  const DeviceVariableInformationObjectList& none = device.GetCommandParams(IDUPS_COMMAND_BYPASS);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(&device.GetCommandParams(IDUPS_COMMAND_ABORT_TEST), &none);

  CDeviceVariableInformationObject* delay = device.AddCommandParam(
      kTestCommand,
      new CDeviceVariableInformationObject("Shutdown Delay", "s", dvdtInteger, 0, NULL_IDENTIFIER));
  // SetDefault returns the object, so setters can be chained on it.
  delay->SetDefault(120)->SetStep(6);
  device.AddCommandParam(kTestCommand, new CDeviceVariableInformationObject(
                                           "Restart Delay", "s", dvdtInteger, 0, NULL_IDENTIFIER));
  const DeviceVariableInformationObjectList& params = device.GetCommandParams(kTestCommand);
  ASSERT_EQ(params.size(), 2u);
  // Parameters keep the order they were added in, and the stored pointer is the one that was
  // passed in.
  EXPECT_EQ(params[0], delay);
  EXPECT_EQ(params[0]->Default.nValue, 120);
  EXPECT_STREQ(params[1]->GetName(langUSEnglish), "Restart Delay");
  // The driver accessor returns the same list object that GetCommandParams reads.
  EXPECT_EQ(&device.CommandParamInfo(kTestCommand), &params);
}

TEST_F(AbstractDevice, CommandRefusesAParameterCountThatDiffers) {
  device.AddCommandParam(kTestCommand, new CDeviceVariableInformationObject(
                                           "Delay", "s", dvdtInteger, 0, NULL_IDENTIFIER));
  device.AddCommandParam(kTestCommand, new CDeviceVariableInformationObject(
                                           "Delay 2", "s", dvdtInteger, 0, NULL_IDENTIFIER));
  // Two parameters are registered, so exactly two values pass CheckCommandParams.
  CommandParameters two(2);
  two[0].nValue = 60;
  two[1].nValue = 120;
  device.Command(kTestCommand, two);
  EXPECT_EQ(device.commandArgs, (std::vector<int>{60, 120}));

  // Both too few and too many values throw deInvalidCommandParameter.
  for (size_t count : {0u, 1u, 3u}) {
    auto error = DeviceErrorOf([&] { device.Command(kTestCommand, CommandParameters(count)); });
    ASSERT_TRUE(error) << count;
    EXPECT_EQ(error->GetIdentifier(), deInvalidCommandParameter);
    EXPECT_EQ(error->GetDevice(), &device);
  }
  // A command with no registered parameters rejects a single value as well.
  auto error = DeviceErrorOf([&] { device.Command(IDUPS_COMMAND_BYPASS, CommandParameters(1)); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetIdentifier(), deInvalidCommandParameter);
  // Only the 60 and 120 from the accepted call were recorded.
  EXPECT_EQ(device.commandArgs.size(), 2u);  // nothing read on a mismatch
}

// Adding the same alarm or command twice keeps one entry, because the supported collections are
// sets.
TEST_F(AbstractDevice, SupportedSetsIgnoreRepeats) {
  device.AddSupportedAlarm(IDUPS_ALARM_ON_BATTERY);
  device.AddSupportedAlarm(IDUPS_ALARM_ON_BATTERY);
  device.AddSupportedCommand(IDUPS_COMMAND_SHUTDOWN);
  device.AddSupportedCommand(IDUPS_COMMAND_SHUTDOWN);
  EXPECT_EQ(device.GetSupportedAlarms().size(), 1u);
  EXPECT_EQ(device.GetSupportedCommands().size(), 1u);
  EXPECT_TRUE(device.IsCommandSupported(IDUPS_COMMAND_SHUTDOWN));
  // The alarm with the same value is not a command.
  EXPECT_FALSE(device.IsCommandSupported(IDUPS_COMMAND_ABORT_SHUTDOWN));
}

// Set without a batch builds a one-entry batch, processes it and closes it; openBatches back at
// zero confirms the close.
TEST_F(AbstractDevice, SetRunsAOneEntryBatch) {
  SDeviceVariableObject value;
  value.strValue = "UPS Room 2";
  device.Set(ID_NAME, value);
  ASSERT_EQ(device.processed.size(), 1u);
  EXPECT_EQ(device.processed[0].Type, CAbstractDeviceObject::BatchEntry::SetVariable);
  EXPECT_EQ(device.processed[0].Id, ID_NAME);
  EXPECT_EQ(device.processed[0].Data.strValue, "UPS Room 2");
  EXPECT_EQ(device.openBatches, 0);
}

// The batch is still closed when ProcessBatch throws, and the error reaches the caller unchanged.
TEST_F(AbstractDevice, SetClosesTheBatchWhenProcessingThrows) {
  device.failBatch = true;
  SDeviceVariableObject value;
  auto error = DeviceErrorOf([&] { device.Set(ID_NAME, value); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetIdentifier(), deSetUnsupported);
  EXPECT_EQ(device.openBatches, 0);
}

// Set(batch, ...) stores a copy: value changes from 1 to 2 after the first call, yet entry 0 still
// holds 1.
TEST_F(AbstractDevice, BatchesKeepCopiesInOrder) {
  CAbstractDeviceObject::BatchHandle__* batch = device.CreateBatch();
  SDeviceVariableObject value;
  value.nValue = 1;
  device.Set(batch, IDUPS_CONFIG_LOW_BATTERY_TIME, value);
  value.nValue = 2;
  device.Set(batch, IDUPS_CONFIG_AUDIBLE_ALARM, value);
  device.ProcessBatch(batch);
  device.CloseBatch(batch);
  ASSERT_EQ(device.processed.size(), 2u);
  EXPECT_EQ(device.processed[0].Id, IDUPS_CONFIG_LOW_BATTERY_TIME);
  EXPECT_EQ(device.processed[0].Data.nValue, 1);
  EXPECT_EQ(device.processed[1].Data.nValue, 2);

  // A null handle is accepted by CloseBatch without effect on the count.
  device.CloseBatch(nullptr);
  EXPECT_EQ(device.openBatches, 0);
}

// sIdle and sConnecting run the connect step, sConnected runs the poll step, and the other three
// states run neither.
TEST_F(AbstractDevice, BackgroundProcessingDispatchesOnTheState) {
  using S = CAbstractDeviceObject;
  const struct {
    S::State state;
    const char* call;
  } cases[] = {
      {S::sIdle, "connect-step"},      {S::sIdentified, nullptr},
      {S::sConnecting, "connect-step"}, {S::sConnectionFailed, nullptr},
      {S::sConnected, "poll-step"},    {S::sConnectionLost, nullptr},
  };
  for (const auto& c : cases) {
    device.calls.clear();
    // The state is set directly, so each case runs regardless of how the device would reach it.
    device.SetState(c.state);
    device.PerformBackgroundProcessing();
    if (c.call) {
      EXPECT_EQ(device.calls, std::vector<std::string>{c.call}) << c.state;
    } else {
      EXPECT_TRUE(device.calls.empty()) << c.state;
    }
  }
}

// Elements written through DeviceVariable are visible through Get, because both return the same
// stored value; the count is set to match the two alarms.
TEST_F(AbstractDevice, ArrayValuesLiveInTheDevice) {
  SDeviceVariableObject& alarms = device.DeviceVariable(ID_ALARMS);
  alarms.GetArray()->resize(2);
  (*alarms.GetArray())[0]->idValue = IDUPS_ALARM_ON_BATTERY;
  (*alarms.GetArray())[1]->idValue = IDUPS_ALARM_LOW_BATTERY;
  device.DeviceVariable(ID_ALARM_COUNT).nValue = 2;
  const SDeviceVariableObject& read = device.Get(ID_ALARMS);
  ASSERT_EQ(read.GetArray()->size(), 2u);
  EXPECT_EQ((*read.GetArray())[1]->idValue, IDUPS_ALARM_LOW_BATTERY);
}

}  // namespace
}  // namespace hbt
