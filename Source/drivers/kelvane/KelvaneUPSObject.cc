// Construction, connection and polling of the Kelvane driver.
#include "KelvaneUPSObject.h"

#include <memory>

#include "KelvaneConversions.h"

namespace hbt {

namespace {

// Connect writes this same text into both the protocol variable and the manufacturer variable.
const char kManufacturer[] = "HALVARD";

// One announced command. A non-null name gives it a single integer delay parameter that ranges
// from 0 to max, with kDefaultCommandSeconds as its default.
struct CommandParameterSpec {
  IDENTIFIER idCommand;
  const char* name;  // null for a command without a parameter
  int max;
};

// The supported commands in the order they are announced.
const CommandParameterSpec kCommands[] = {
    {IDUPS_COMMAND_STARTUP, "Seconds Until Startup", 30000},
    {IDUPS_COMMAND_ABORT_STARTUP, nullptr, 0},
    {IDUPS_COMMAND_SHUTDOWN, "Seconds Until Shutdown", 9999999},
    {IDUPS_COMMAND_ABORT_SHUTDOWN, nullptr, 0},
    {IDUPS_COMMAND_RESTART, "Seconds Until Restart", 9999999},
    {IDUPS_COMMAND_GENERALTEST, nullptr, 0},
    {IDUPS_COMMAND_BATTERYTEST, nullptr, 0},
    {IDUPS_COMMAND_DEEPBATTERYTEST, nullptr, 0},
    {IDUPS_COMMAND_ABORT_TEST, nullptr, 0},
};
// The default of every delay parameter, e.g. 120 seconds for a shutdown that allows up to 9999999.
const int kDefaultCommandSeconds = 120;
// Each successful query resets the error count, so only five failures in a row set
// sConnectionFailed, e.g. the same query failing five times.
const int kFailuresBeforeGivingUp = 5;

}  // namespace

// m_itNextCommand starts at end() of the still-empty poll set, and Connect later moves it to
// begin(). m_bCommDebug holds only when the stored "Debug" string is exactly "1".
CKelvaneUPSObject::CKelvaneUPSObject(CAbstractCommunicationsObject& CommObject,
                                     CPersistentStorageObject& StorageObject)
    : CUPSDeviceObject(false, CommObject, StorageObject),
      m_nErrorCount(0),
      m_nInputLineCount(0),
      m_nOutputLineCount(0),
      m_itNextCommand(m_PollCommands.end()),
      m_bCommDebug(StorageObject.GetString("Debug", "On") == "1") {
  SetupDescriptions();
  SetupCommandParameters();
}

CKelvaneUPSObject::~CKelvaneUPSObject() {
  m_PollCommands.clear();
  m_SupportedVariables.clear();
}

// Builds the descriptions this driver adds or changes on top of the base set. It runs once, from
// the constructor, before any connection.
void CKelvaneUPSObject::SetupDescriptions() {
  // The self-test result names which test failed.
  CDeviceVariableInformationObject*& testResults = DeviceVariableInfo(IDUPS_TEST_RESULTS_SUMMARY);
  std::unique_ptr<CEnumVariableInformationObject> results(new CEnumVariableInformationObject(
      "Test Results Summary", "", dvdtStringEnumerator, VAR_LOG | VAR_TEXT, NULL_IDENTIFIER,
      {"No Test", "Passed", "In Progress", "General Test Failed", "Battery Test Failed",
       "Deep Battery Test Failed"}));
  // One value of the summary is marked as a warning and the three after it as critical.
  results->SetWarning(2);
  results->SetCritical(3);
  results->SetCritical(4);
  results->SetCritical(5);
  // The slot is a reference into the base object's table, so writing through it installs the new
  // description. The unique_ptr frees the new object if anything before this throws, and it gives
  // the object up only once the old one is deleted.
  delete testResults;
  testResults = results.release();

  AddVariableInformation(IDHV_BATTERY_CONDITION,
                         new CDeviceVariableInformationObject("Battery Condition", "", dvdtString,
                                                              VAR_LOG | VAR_TEXT, NULL_IDENTIFIER));
  AddVariableInformation(IDHV_NOMINAL_CHARGE_STATE,
                         new CDeviceVariableInformationObject("Battery Charge State", "",
                                                              dvdtString, VAR_LOG | VAR_TEXT,
                                                              NULL_IDENTIFIER));
  AddVariableInformation(IDHV_BATTERY_INSTALL_DATE,
                         new CDeviceVariableInformationObject("Battery Installed Date", "",
                                                              dvdtDate, VAR_TEXT, NULL_IDENTIFIER));
  AddVariableInformation(IDHV_NOMINAL_BATTERY_LIFE,
                         new CRangedDeviceVariableInformationObject(
                             "Nominal Battery Life", "Days", dvdtInteger, VAR_TEXT,
                             NULL_IDENTIFIER, {CRange(MinMax, 0, 5000)}));

  // The extra choice is added only when the audible-alarm description is an enumerator; otherwise
  // nothing changes.
  if (auto* audible = dynamic_cast<CEnumVariableInformationObject*>(
          DeviceVariableInfo(IDUPS_CONFIG_AUDIBLE_ALARM))) {
    audible->Add("Disabled Until Low Battery");
  }
}

// Announces each command of kCommands in table order and attaches a parameter only to the three
// that have a name, e.g. restart gets "Seconds Until Restart", ranging from 0 to 9999999.
void CKelvaneUPSObject::SetupCommandParameters() {
  for (const CommandParameterSpec& command : kCommands) {
    AddSupportedCommand(command.idCommand);
    if (command.name == nullptr) continue;
    AddCommandParam(command.idCommand,
                    new CRangedDeviceVariableInformationObject(
                        command.name, "", dvdtInteger, VAR_TEXT, NULL_IDENTIFIER,
                        {CRange(MinMax, 0, command.max)}))
        ->SetDefault(kDefaultCommandSeconds);
  }
}

// Scans the same kCommands table that SetupCommandParameters announces, so the two agree; an id
// that is not in it yields false.
bool CKelvaneUPSObject::IsCommandSupported(const IDENTIFIER& id) const {
  for (const CommandParameterSpec& command : kCommands) {
    if (command.idCommand == id) return true;
  }
  return false;
}

void CKelvaneUPSObject::Connect() {
  m_nGuessedNominal.reset();
  StringList ap1;
  StringList ap2;
  // Either query throws deCommunications when no complete reply comes, which ends Connect before
  // the connecting state is set.
  SendResponseCommand("AP1", ap1);
  SendResponseCommand("AP2", ap2);
  MatchSupportedCodes(ap1, ap2);

  if (m_bCommDebug) {
    tstring codes;
    for (const _UPSVariable& row : m_SupportedVariables) {
      if (!codes.empty()) codes += ",";
      // The codes are traced in table order, e.g. "19,22,24".
      codes += std::to_string(row.m_nCode);
    }
    CDebug::Trace(levelInfo, "Supported Variables: %s\n", codes.c_str());
  }

  CPersistentStorageObject& storage = GetStorageObject();
  DeviceVariable(ID_PROTOCOL).strValue = kManufacturer;
  DeviceVariable(ID_MANUFACTURER).strValue = kManufacturer;
  DeviceVariable(ID_NAME).strValue = storage.GetString("Name");
  DeviceVariable(IDUPS_ATTACHED_DEVICES).strValue = storage.GetString("Attached Devices");

  // The members and the device variables both start at one line; the chained assignment keeps each
  // pair equal.
  DeviceVariable(IDUPS_INPUT_LINE_COUNT).nValue = m_nInputLineCount = 1;
  DeviceVariable(IDUPS_OUTPUT_LINE_COUNT).nValue = m_nOutputLineCount = 1;
  DeviceVariable(ID_ALARM_COUNT).nValue = 0;

  // One pass over every query, so the device has values before the first
  // poll; a failing query is repeated until the failure count gives up.
  m_itNextCommand = m_PollCommands.begin();
  // The loop runs only while the state stays sConnecting, so it has to be set first. On the fifth
  // failure in a row, InternalPerformBackgroundProcessing sets sConnectionFailed and so ends the
  // loop. A failed query does not advance the iterator, so it is retried. An empty poll set skips
  // the loop.
  SetState(sConnecting);
  while (m_itNextCommand != m_PollCommands.end() && GetState() == sConnecting) {
    InternalPerformBackgroundProcessing();
  }
  // The outcome is read before the count is reset, so later background polls start from a zero
  // count either way.
  const bool bGaveUp = GetState() == sConnectionFailed;
  m_nErrorCount = 0;
  if (bGaveUp) Throw(deCommunications);
  SetState(sConnected);
}

// For every table row up to the code-0 end mark, looks for the row's code among the integer fields
// of both lists; fields that do not parse are skipped. A match keeps the row and adds its query to
// the poll set. Being a std::set, the poll set holds each command once and polls them in sorted
// order, e.g. "MOD" before "NOM" before "ST1".
void CKelvaneUPSObject::MatchSupportedCodes(const StringList& ap1, const StringList& ap2) {
  for (const _UPSVariable* row = _UPSVariableList; row->m_nCode != 0; ++row) {
    for (const StringList* list : {&ap1, &ap2}) {
      for (const tstring& field : *list) {
        int code = 0;
        if (kelvane::ParseInteger(field, &code) && code == row->m_nCode) {
          m_SupportedVariables.push_back(*row);
          m_PollCommands.insert(row->m_szCommand);
          // Ends only the search in the current list; the other list is still searched.
          break;
        }
      }
    }
  }
}

// One polling step sends the command at the iterator and stores its reply by that command's rows.
// It advances only on success, so after a failure the next step repeats the same command.
void CKelvaneUPSObject::InternalPerformBackgroundProcessing() {
  if (m_PollCommands.empty()) return;
  // Connect leaves the iterator at end(), and so does the last command of each round, so the next
  // step wraps to the first command.
  if (m_itNextCommand == m_PollCommands.end()) m_itNextCommand = m_PollCommands.begin();
  const tstring command = *m_itNextCommand;
  try {
    StringList fields;
    SendResponseCommand(command.c_str(), fields);
    UPSVariableList rows;
    GetVarList(command.c_str(), rows);
    SetDeviceVars(rows, fields);
  } catch (CExceptionObject* raw) {
    // Takes ownership of the thrown pointer, so the exception object is deleted on return.
    std::unique_ptr<CExceptionObject> e(raw);
    if (++m_nErrorCount >= kFailuresBeforeGivingUp) SetState(sConnectionFailed);
    return;
  } catch (...) {
    if (++m_nErrorCount >= kFailuresBeforeGivingUp) SetState(sConnectionFailed);
    return;
  }
  // Reached only after the reply was stored.
  ++m_itNextCommand;
  m_nErrorCount = 0;
}

// Connecting never runs asynchronously, so continuing one always throws.
void CKelvaneUPSObject::InternalContinueConnect() { Throw(deNoAsyncSupport); }

}  // namespace hbt
