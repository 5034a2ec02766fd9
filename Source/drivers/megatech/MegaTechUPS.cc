/*
 * Drives a UPS that answers carriage-return-ended text queries such as "Q1" (status), "F"
 * (rating), "I" (identity) and "D" (extra status). Probe checks that a status-like reply comes
 * back before it builds the object. Connect first learns the series: a short "(" status of the QJN
 * length sets m_bQJNSeries, and a parseable identity sets m_bOrvikSeries. These two flags then
 * steer how status is parsed, which command parameters and commands exist, and which settings are
 * allowed. Polling steps through a counter that queries status at position 0 and extra status at
 * 1, and stays idle through position 6. Connect, settings and commands run inside RunGuarded,
 * which turns every non-device failure into deCommunications.
 */
#include "MegaTechUPS.h"

#include <cmath>
#include <exception>
#include <memory>
#include <vector>

#include "BatteryVoltage.h"
#include "Itoa.h"
#include "Q1Commands.h"
#include "Q1Link.h"
#include "Q1Replies.h"

namespace hbt {

namespace {

// Drain periods before a query: the probe and the series check give a UPS
// that was talking to someone else a full second to finish.
constexpr unsigned kLongDrainMs = 1000;
// The drain before routine queries: the rating, the identity and each poll.
constexpr unsigned kShortDrainMs = 100;
// The fifth consecutive failed poll drops the connection.
constexpr int kToleratedFailures = 4;
// The polling rotation: status at 0, extra status (Orvik) at 1, idle up to 6.
constexpr int kRotationEnd = 6;

// True only when the stored "Debug" string is exactly "1".
bool TraceWanted(const CPersistentStorageObject& storage) {
  return storage.GetString("Debug", "On") == "1";
}

// Truncates toward zero, e.g. T(340.08) is 340 and T(-2.7) is -2.
double T(double value) { return std::trunc(value); }

// Builds a ranged integer parameter from min to max with a default and a step; the caller hands
// the new object to AddCommandParam.
CDeviceVariableInformationObject* IntegerParam(const char* name, int min, int max, int def,
                                               int step) {
  auto* param = new CRangedDeviceVariableInformationObject(name, "", dvdtInteger, VAR_TEXT,
                                                           NULL_IDENTIFIER,
                                                           {CRange(MinMax, min, max)});
  param->SetDefault(def);
  param->SetStep(step);
  return param;
}

void TraceIf(bool wanted, const char* prefix, const std::string& text) {
  if (wanted) CDebug::Trace(levelInfo, "%s%s\n", prefix, text.c_str());
}

}  // namespace

CMegaTechUPSObject::CMegaTechUPSObject(CAbstractCommunicationsObject& CommObject,
                                       CPersistentStorageObject& StorageObject)
    : CUPSDeviceObject(false, CommObject, StorageObject) {
  CPersistentStorageObject& storage = GetStorageObject();
  m_bTrace = TraceWanted(storage);

  // The beeper is on or off: this command set has no "Muted".
  CDeviceVariableInformationObject* audible = new CEnumVariableInformationObject(
      "Audible Alarm", "", dvdtStringEnumerator, VAR_TEXT, NULL_IDENTIFIER,
      {"Disabled", "Enabled"});
  // The slot is a reference into the base table, so the old description is deleted and the new one
  // takes its place.
  CDeviceVariableInformationObject*& slot = DeviceVariableInfo(IDUPS_CONFIG_AUDIBLE_ALARM);
  delete slot;
  slot = audible;

  AddSupportedCommand(IDUPS_COMMAND_GENERALTEST);
  AddSupportedCommand(IDUPS_COMMAND_ABORT_TEST);
  AddSupportedAlarm(IDUPS_ALARM_LOW_BATTERY);
  AddSupportedAlarm(IDUPS_ALARM_ON_BYPASS);
  AddSupportedAlarm(IDUPS_ALARM_ON_BATTERY);
  AddSupportedAlarm(IDUPS_ALARM_UPS_FAILURE);

  // The stored name also serves as the model until an Orvik identity reply replaces the model.
  const tstring name = storage.GetString("Name");
  DeviceVariable(ID_PROTOCOL).strValue = "MegaTech";
  DeviceVariable(ID_MANUFACTURER).strValue = "HALVARD";
  DeviceVariable(ID_NAME).strValue = name;
  DeviceVariable(ID_MODEL).strValue = name;
  DeviceVariable(IDUPS_ATTACHED_DEVICES).strValue = storage.GetString("Attached Devices");
  DeviceVariable(IDUPS_INPUT_LINE_COUNT).nValue = 1;
  DeviceVariable(IDUPS_OUTPUT_LINE_COUNT).nValue = 1;
}

CMegaTechUPSObject::~CMegaTechUPSObject() = default;

// Returns null for an asynchronous probe, when the link throws, or when the reply does not look
// like a status reply. Otherwise it returns a new object that borrows the link and the storage.
CMegaTechUPSObject* CMegaTechUPSObject::Probe(bool bAsync, CAbstractCommunicationsObject& link,
                                              CPersistentStorageObject& storage) {
  if (bAsync) return nullptr;
  const bool trace = TraceWanted(storage);
  std::string reply;
  try {
    // A lone carriage return first, then a one-second drain, so that partial input or a late reply
    // is discarded before the real query.
    q1::WriteAll(link, "\r");
    TraceIf(trace, "Comm OUT:", "Q1");
    link.ClearInput(kLongDrainMs);
    q1::WriteAll(link, "Q1\r");
    TraceIf(trace, "Comm OUT:", "Q1");
    reply = q1::ReadReply(link);
    TraceIf(trace, "Comm IN:", q1::Printable(reply));
  } catch (CCommunicationsExceptionObject* raw) {
    // Frees the link exception; exceptions of any other type pass through to the caller.
    std::unique_ptr<CCommunicationsExceptionObject> e(raw);
    return nullptr;
  }
  char count[kItoaBufferSize];
  // The reply length is recorded before the reply is checked, so it is stored even when the probe
  // rejects the reply.
  storage.SetString("LastReadByteCount", _my_itoa(static_cast<int>(reply.size()), count));
  if (!q1::LooksLikeStatus(reply.data(), reply.size())) return nullptr;
  return new CMegaTechUPSObject(link, storage);
}

// ---- Talking to the UPS -----------------------------------------------------

std::string CMegaTechUPSObject::Query(const char* command, unsigned drainMs, bool trace) {
  // The carriage return ends any half-received command on the UPS side, and the drain drops stale
  // bytes, so the reply that is read belongs to this command. Tracing is chosen per call; CheckQJN
  // passes false.
  CAbstractCommunicationsObject& link = GetCommunicationsObject();
  q1::WriteAll(link, "\r");
  link.ClearInput(drainMs);
  q1::WriteAll(link, std::string(command) + "\r");
  if (trace) TraceLine("Comm OUT:", command);
  std::string reply = q1::ReadReply(link);
  if (trace) TraceLine("Comm IN:", q1::Printable(reply));
  return reply;
}

// Writes without reading any reply; used for device commands and the beeper toggle.
void CMegaTechUPSObject::Send(const std::string& command) {
  q1::WriteAll(GetCommunicationsObject(), command + "\r");
  TraceLine("Comm OUT:", command);
}

void CMegaTechUPSObject::TraceLine(const char* prefix, const std::string& text) const {
  TraceIf(m_bTrace, prefix, text);
}

// Device exceptions are rethrown unchanged. Any other framework exception is freed and replaced by
// deCommunications, and standard or unknown exceptions are traced first.
void CMegaTechUPSObject::RunGuarded(const std::function<void()>& work) {
  try {
    work();
  } catch (CDeviceExceptionObject*) {
    throw;
  } catch (CExceptionObject* raw) {
    std::unique_ptr<CExceptionObject> e(raw);
    Throw(deCommunications);
  } catch (const std::exception& e) {
    CDebug::Trace(levelError, "MegaTech driver: %s\n", e.what());
    Throw(deCommunications);
  } catch (...) {
    CDebug::Trace(levelError, "MegaTech driver: unknown failure\n");
    Throw(deCommunications);
  }
}

// ---- Connection -------------------------------------------------------------

void CMegaTechUPSObject::CheckQJN() {
  // An untraced status query with the long drain. Only a reply of exactly the QJN status length
  // that starts with "(" sets the flag.
  const std::string reply = Query("Q1", kLongDrainMs, false);
  if (reply.size() == q1::kQjnStatusLength && reply[0] == '(') m_bQJNSeries = true;
}

void CMegaTechUPSObject::Connect() {
  RunGuarded([this]() {
    m_nPollCounter = 0;
    m_bStatusSeen = false;
    CheckQJN();
    // -1 marks the nominal battery voltage as unknown. QueryRating may fill it; otherwise
    // StoreStatus keeps guessing it from readings.
    DeviceVariable(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue = -1;
    if (m_bQJNSeries) TraceLine("", "UPS is QJN Series");
    RegisterSeriesCommands();
    if (!m_bQJNSeries) {
      QueryRating();
      QueryIdentity();
    }
    // Each array gets one element before the polls write into element 0. The QJN series fills load
    // where the others fill current.
    DeviceVariable(IDUPS_INPUT_VOLTAGE).GetArray()->resize(1);
    DeviceVariable(IDUPS_OUTPUT_VOLTAGE).GetArray()->resize(1);
    DeviceVariable(IDUPS_INPUT_FREQUENCY).GetArray()->resize(1);
    DeviceVariable(m_bQJNSeries ? IDUPS_OUTPUT_LOAD : IDUPS_OUTPUT_CURRENT).GetArray()->resize(1);
    // Two steps: status at position 0, then extra status at position 1 for the Orvik series, or
    // only a counter reset for the others. Poll failures are caught inside these steps, so only
    // m_bStatusSeen shows whether status worked.
    InternalPerformBackgroundProcessing();
    InternalPerformBackgroundProcessing();
  });
  // A device that never gave a usable status is not connected, whatever
  // the probe saw.
  if (!m_bStatusSeen) Throw(deCommunications);
  // Failures counted during the connecting polls are forgotten once the connection stands.
  SetState(sConnected);
  m_nFailureCount = 0;
}

// Deletes any parameters from an earlier connect before adding new ones, so a reconnect does not
// stack duplicates. Restart gets the shutdown delay as parameter 0 and the restart minutes as
// parameter 1, the positions that Command reads.
void CMegaTechUPSObject::RegisterSeriesCommands() {
  for (const IDENTIFIER& id : {IDUPS_COMMAND_SHUTDOWN, IDUPS_COMMAND_RESTART}) {
    DeviceVariableInformationObjectList& params = CommandParamInfo(id);
    for (CDeviceVariableInformationObject* param : params) delete param;
    params.clear();
  }
  // Builds a new object on each call, because each command's parameter list owns its own objects.
  // QJN: minutes from 1 to 10, default 1. Others: seconds from 12 to 600 in steps of 6, default
  // 120.
  auto shutdownParam = [this]() {
    return m_bQJNSeries ? IntegerParam("Minutes Until Shutdown", 1, 10, 1, 1)
                        : IntegerParam("Seconds Until Shutdown", 12, 600, 120, 6);
  };
  AddSupportedCommand(IDUPS_COMMAND_SHUTDOWN);
  AddCommandParam(IDUPS_COMMAND_SHUTDOWN, shutdownParam());
  AddSupportedCommand(IDUPS_COMMAND_ABORT_SHUTDOWN);
  AddSupportedCommand(IDUPS_COMMAND_RESTART);
  AddCommandParam(IDUPS_COMMAND_RESTART, shutdownParam());
  AddCommandParam(IDUPS_COMMAND_RESTART,
                  m_bQJNSeries ? IntegerParam("Minutes Until Restart", 1, 1092, 1, 1)
                               : IntegerParam("Minutes Until Restart", 1, 9999, 2, 1));
  // The Orvik series also gets the deep battery test, added in QueryIdentity.
  if (m_bQJNSeries) AddSupportedCommand(IDUPS_COMMAND_DEEPBATTERYTEST);
}

// A reply that does not parse changes nothing, so the nominal battery voltage stays -1 and the
// frequency bands are left to StoreStatus.
void CMegaTechUPSObject::QueryRating() {
  const std::string reply = Query("F", kShortDrainMs, true);
  q1::Rating rating;
  if (!q1::ParseRating(reply.data(), reply.size(), &rating)) return;
  m_nRatedCurrent = rating.current;

  const double v = rating.voltage;
  // Rounds the rating up to a multiple of 20: v=230 gives T(249/20)=12 and x=240, so the input
  // bands are 120..340 overall, critical 120..150, warning 150..210, warning 289..319 and critical
  // 319..340. An exact v=220 stays 220.
  const double x = 20 * T((v + 19) / 20);
  DeviceVariable(IDUPS_CONFIG_INPUT_VOLTAGE).rValue = v;
  ReplaceRanges(IDUPS_INPUT_VOLTAGE, {CRange(MinMax, 0.5 * x, T(1.417 * x)),
                                      CRange(Critical, 0.5 * x, T(0.625 * x)),
                                      CRange(Warning, T(0.625 * x), T(0.875 * x)),
                                      CRange(Warning, T(1.208 * x), T(1.333 * x)),
                                      CRange(Critical, T(1.333 * x), T(1.417 * x))});
  DeviceVariable(IDUPS_CONFIG_OUTPUT_VOLTAGE).rValue = v;
  // The output bands' lower bound is not truncated: with x=240 the range is 139.92..340, with
  // critical bands 139.92..199 and 280..340.
  ReplaceRanges(IDUPS_OUTPUT_VOLTAGE, {CRange(MinMax, 0.583 * x, T(1.417 * x)),
                                       CRange(Critical, 0.583 * x, T(0.833 * x)),
                                       CRange(Critical, T(1.167 * x), T(1.417 * x))});

  // The rated battery voltage is truncated and then used both as the stored nominal and as the
  // basis of the graph bands.
  const int nominal = static_cast<int>(T(rating.batteryVoltage));
  DeviceVariable(IDUPS_CONFIG_BATTERY_VOLTAGE).nValue = nominal;
  SetGraphicRanges(nominal, RangedInfo(IDUPS_BATTERY_VOLTAGE));

  if (rating.frequency > 0) SetFrequencyBands(rating.frequency);
}

// A parseable identity reply is what marks the Orvik series, which turns on the extra status poll
// and the deep battery test. A model starting with "HWN" is shown with "KZD" instead, e.g.
// "HWN1000" becomes "KZD1000". An empty version leaves the earlier one in place.
void CMegaTechUPSObject::QueryIdentity() {
  const std::string reply = Query("I", kShortDrainMs, true);
  q1::Identity identity;
  if (!q1::ParseIdentity(reply.data(), reply.size(), &identity)) return;
  TraceLine("", "UPS is Orvik Series");
  m_bOrvikSeries = true;
  AddSupportedCommand(IDUPS_COMMAND_DEEPBATTERYTEST);
  std::string model = identity.model;
  if (model.compare(0, 3, "HWN") == 0) model.replace(0, 3, "KZD");
  DeviceVariable(ID_MODEL).strValue = model;
  if (!identity.version.empty()) DeviceVariable(ID_VERSION).strValue = identity.version;
}

// Connecting never runs asynchronously, so continuing one always throws.
void CMegaTechUPSObject::InternalContinueConnect() { Throw(deNoAsyncSupport); }

// ---- Polling ----------------------------------------------------------------

void CMegaTechUPSObject::InternalPerformBackgroundProcessing() {
  try {
    // The counter is read before it is incremented. Non-Orvik units reset at position 1, so status
    // goes out on every second step. Orvik units run positions 0 to 6: status, extra status, four
    // idle steps, then a reset at 6, so status goes out once every seven steps.
    const int position = m_nPollCounter++;
    if (position == 0) {
      PollStatus();
    } else if (position == 1) {
      if (m_bOrvikSeries) {
        PollExtraStatus();
      } else {
        m_nPollCounter = 0;
      }
    } else if (position >= kRotationEnd) {
      m_nPollCounter = 0;
    }
  } catch (CExceptionObject* raw) {
    // Failures never leave a polling step; they are only counted.
    std::unique_ptr<CExceptionObject> e(raw);
    CountPollFailure();
  } catch (...) {
    CountPollFailure();
  }
}

// Drops the connection on the fifth failure in a row (a count above four). Only a successful
// status poll or a connect resets the count.
void CMegaTechUPSObject::CountPollFailure() {
  ++m_nFailureCount;
  TraceLine("MegaTech poll failed, count ", std::to_string(m_nFailureCount));
  if (m_nFailureCount > kToleratedFailures) SetState(sConnectionFailed);
}

// A QJN reply is first expanded into the common status layout. A failure in either the expansion
// or the parse throws deCommunications, which the polling step counts.
void CMegaTechUPSObject::PollStatus() {
  std::string reply = Query("Q1", kShortDrainMs, true);
  if (m_bQJNSeries) {
    std::string expanded;
    if (!q1::ExpandQjnStatus(reply.data(), reply.size(), &expanded)) Throw(deCommunications);
    reply.swap(expanded);
  }
  q1::Status status;
  if (!q1::ParseStatus(reply.data(), reply.size(), &status)) Throw(deCommunications);
  StoreStatus(status);
  StoreAlarms(status);
  m_nFailureCount = 0;
  m_bStatusSeen = true;
}

void CMegaTechUPSObject::StoreStatus(const q1::Status& status) {
  FirstElement(IDUPS_INPUT_VOLTAGE).rValue = status.inputVoltage;
  FirstElement(IDUPS_OUTPUT_VOLTAGE).rValue = status.outputVoltage;
  FirstElement(IDUPS_INPUT_FREQUENCY).rValue = status.inputFrequency;
  // For example, a rated current of 10 A and a load of 45 give 4.5 A.
  if (m_bQJNSeries) {
    FirstElement(IDUPS_OUTPUT_LOAD).rValue = status.load;
  } else {
    // The load is a percentage of the rated current.
    FirstElement(IDUPS_OUTPUT_CURRENT).rValue =
        static_cast<double>(m_nRatedCurrent) * status.load / 100.0;
  }
  DeviceVariable(IDUPS_BATTERY_VOLTAGE).rValue = status.batteryVoltage;
  DeviceVariable(IDUPS_BATTERY_TEMPERATURE).nValue = static_cast<int>(T(status.temperature));

  SDeviceVariableObject& nominal = DeviceVariable(IDUPS_CONFIG_BATTERY_VOLTAGE);
  // The nominal is guessed only while it is still unknown; a guess of -1 leaves it unknown.
  if (nominal.nValue == -1) {
    // Without a reading worth a guess the next poll tries again.
    const int found = GetNomBattVoltage(static_cast<float>(status.batteryVoltage));
    if (found != -1) {
      nominal.nValue = found;
      SetGraphicRanges(found, RangedInfo(IDUPS_BATTERY_VOLTAGE));
    }
  }
  // Without a rating the line's own frequency is the best nominal there is.
  if (!m_bFrequencyBandsSet && status.inputFrequency >= 1) {
    // The measured frequency is rounded, e.g. 49.8 Hz to 50, and the flag then set stops this
    // fallback from running again.
    SetFrequencyBands(std::round(status.inputFrequency));
  }

  // QJN units only remember the beeper, since their audible alarm cannot be set. The others also
  // publish it, and for Orvik units the extra status overwrites it later.
  const bool beeper = status.Bit(q1::kBeeperOn);
  if (m_bQJNSeries) {
    m_bBeeperOn = beeper;
  } else {
    StoreBeeper(beeper);
  }
}

// The alarms are rebuilt from scratch on each status. Battery is checked after bypass, so when
// both bits are set the output source reads "Battery".
void CMegaTechUPSObject::StoreAlarms(const q1::Status& status) {
  SDeviceVariableObject& source = DeviceVariable(IDUPS_OUTPUT_SOURCE);
  SDeviceVariableObject& battery = DeviceVariable(IDUPS_BATTERY_STATUS);
  source.strValue = "Normal";
  battery.strValue = "OK";
  std::vector<IDENTIFIER> alarms;
  if (status.Bit(q1::kUpsFailed)) alarms.push_back(IDUPS_ALARM_UPS_FAILURE);
  if (status.Bit(q1::kBypassActive)) {
    alarms.push_back(IDUPS_ALARM_ON_BYPASS);
    source.strValue = "Bypass";
  }
  if (status.Bit(q1::kBatteryLow)) {
    alarms.push_back(IDUPS_ALARM_LOW_BATTERY);
    battery.strValue = "Low";
  }
  if (status.Bit(q1::kOnBattery)) {
    alarms.push_back(IDUPS_ALARM_ON_BATTERY);
    source.strValue = "Battery";
  }
  VariableArray* list = DeviceVariable(ID_ALARMS).GetArray();
  // The array is emptied before it is sized for this poll's alarms, so alarms from earlier polls
  // do not remain.
  list->resize(0);
  list->resize(static_cast<unsigned>(alarms.size()));
  for (size_t i = 0; i < alarms.size(); ++i) (*list)[static_cast<int>(i)]->idValue = alarms[i];
  DeviceVariable(ID_ALARM_COUNT).nValue = static_cast<int>(alarms.size());
}

// A parse failure throws and is counted, but success does not reset the failure count.
void CMegaTechUPSObject::PollExtraStatus() {
  const std::string reply = Query("D", kShortDrainMs, true);
  q1::ExtraStatus extra;
  if (!q1::ParseExtraStatus(reply.data(), reply.size(), &extra)) Throw(deCommunications);
  DeviceVariable(IDUPS_BATTERY_CHARGE_REMAINING).rValue = extra.batteryCharge;
  StoreBeeper(extra.beeperOn);
}

void CMegaTechUPSObject::StoreBeeper(bool on) {
  DeviceVariable(IDUPS_CONFIG_AUDIBLE_ALARM).strValue = on ? "Enabled" : "Disabled";
  m_bBeeperOn = on;
}

void CMegaTechUPSObject::SetFrequencyBands(double f) {
  // For example, f=50 gives 0..60 overall, warning 45..47 and 53..55, and critical 0..45 and
  // 55..60.
  ReplaceRanges(IDUPS_INPUT_FREQUENCY,
                {CRange(MinMax, 0.0, T(f + 10)), CRange(Warning, T(f - 5), T(f - 3)),
                 CRange(Warning, T(f + 3), T(f + 5)), CRange(Critical, 0.0, T(f - 5)),
                 CRange(Critical, T(f + 5), T(f + 10))});
  m_bFrequencyBandsSet = true;
}

// ---- Settings ---------------------------------------------------------------

bool CMegaTechUPSObject::IsSetSupported(const IDENTIFIER& id) const {
  if (id == ID_NAME || id == IDUPS_ATTACHED_DEVICES) return true;
  // The audible alarm can be set only outside the QJN series.
  return id == IDUPS_CONFIG_AUDIBLE_ALARM && !m_bQJNSeries;
}

void CMegaTechUPSObject::ProcessBatch(BatchHandle__* hBatch) {
  // A null batch does nothing. Entries are applied in order, so when one throws, the entries
  // before it are already stored.
  if (hBatch == nullptr) return;
  RunGuarded([this, hBatch]() {
    CPersistentStorageObject& storage = GetStorageObject();
    for (const BatchEntry& entry : hBatch->Entries) {
      if (entry.Type != BatchEntry::SetVariable) Throw(deUnknownBatchOperation);
      if (entry.Id == ID_NAME) {
        storage.SetString("Name", entry.Data.strValue.c_str());
        DeviceVariable(ID_NAME) = entry.Data;
        // The Orvik series names its model itself.
        if (!m_bOrvikSeries) DeviceVariable(ID_MODEL) = entry.Data;
      } else if (entry.Id == IDUPS_ATTACHED_DEVICES) {
        storage.SetString("Attached Devices", entry.Data.strValue.c_str());
        DeviceVariable(IDUPS_ATTACHED_DEVICES) = entry.Data;
      } else if (entry.Id == IDUPS_CONFIG_AUDIBLE_ALARM) {
        SetAudibleAlarm(entry.Data);
      } else {
        Throw(deSetUnsupported);
      }
    }
  });
}

// The value must be "Enabled" or "Disabled", and the beeper's state must be known from a status or
// extra-status poll.
void CMegaTechUPSObject::SetAudibleAlarm(const SDeviceVariableObject& value) {
  const tstring& wanted = value.strValue;
  // "Q" only toggles: it may be sent only when the beeper's state is known
  // and differs from the one asked for.
  if (wanted != "Enabled" && wanted != "Disabled") Throw(deSetUnsupported);
  if (!m_bBeeperOn) Throw(deSetUnsupported);
  const bool on = wanted == "Enabled";
  // Sends the toggle only when the state must change, e.g. known on and "Disabled" asked for: "Q"
  // is sent and off is recorded. Sending it when the states already match would flip the beeper to
  // the wrong state.
  if (on != *m_bBeeperOn) {
    Send("Q");
    m_bBeeperOn = on;
  }
  DeviceVariable(IDUPS_CONFIG_AUDIBLE_ALARM) = value;
}

// ---- Commands ---------------------------------------------------------------

bool CMegaTechUPSObject::IsCommandSupported(const IDENTIFIER& id) const {
  // The four fixed commands, plus the deep battery test for the Orvik series only.
  if (id == IDUPS_COMMAND_SHUTDOWN || id == IDUPS_COMMAND_ABORT_SHUTDOWN ||
      id == IDUPS_COMMAND_RESTART || id == IDUPS_COMMAND_GENERALTEST) {
    return true;
  }
  return id == IDUPS_COMMAND_DEEPBATTERYTEST && m_bOrvikSeries;
}

void CMegaTechUPSObject::Command(const IDENTIFIER& id, const CommandParameters& params) {
  // The switch picks a fixed text, or for shutdown and restart the number of parameters needed.
  // The base checks the parameters before the count is enforced, and the series builds the delayed
  // texts. No text means deInvalidCommandParameter.
  RunGuarded([&]() {
    std::optional<std::string> text;
    size_t needed = 0;
    switch (id) {
      case IDUPS_COMMAND_GENERALTEST:
        text = "T";
        break;
      case IDUPS_COMMAND_ABORT_TEST:
        text = "CT";
        break;
      case IDUPS_COMMAND_ABORT_SHUTDOWN:
        text = "C";
        break;
      case IDUPS_COMMAND_DEEPBATTERYTEST:
        text = "TL";
        break;
      case IDUPS_COMMAND_SHUTDOWN:
        needed = 1;
        break;
      case IDUPS_COMMAND_RESTART:
        needed = 2;
        break;
      default:
        Throw(deCommandUnsupported);
    }
    CheckCommandParams(id, params);
    if (params.size() < needed) Throw(deInvalidCommandParameter);
    if (id == IDUPS_COMMAND_SHUTDOWN) {
      text = q1::ShutdownCommand(m_bQJNSeries, params[0].nValue);
    } else if (id == IDUPS_COMMAND_RESTART) {
      text = q1::RestartCommand(m_bQJNSeries, params[0].nValue, params[1].nValue);
    }
    if (!text) Throw(deInvalidCommandParameter);
    Send(*text);
  });
}

bool CMegaTechUPSObject::IsDelayedShutdownSupported() const { return true; }

bool CMegaTechUPSObject::IsDelayedRestartSupported() const { return true; }

// The delays of the delayed operations are rounded up to the unit's steps
// and cut to its longest, never down: the caller learns the delay sent from
// DelayedShutdownSeconds.
void CMegaTechUPSObject::DelayedShutdown(int nSeconds) {
  CommandParameters params(1);
  // The seconds are turned into the series' unit before being sent as the shutdown parameter.
  params[0].nValue = ShutdownDelayParameter(nSeconds);
  Command(IDUPS_COMMAND_SHUTDOWN, params);
}

int CMegaTechUPSObject::DelayedShutdownSeconds(int nSeconds) const {
  return q1::CountedDelaySeconds(m_bQJNSeries, nSeconds);
}

int CMegaTechUPSObject::ShutdownDelayParameter(int nSeconds) const {
  // QJN units take minutes; the others take counted seconds.
  return m_bQJNSeries ? q1::QjnMinutesFromSeconds(nSeconds)
                      : q1::CountedDelaySeconds(false, nSeconds);
}

void CMegaTechUPSObject::DelayedRestart(int nShudownSeconds, int nRestartSeconds) {
  // Truncated to whole minutes with a floor of one, e.g. 150 s gives 2, 90 s gives 1 and 30 s
  // gives 1.
  int restartMinutes = nRestartSeconds / 60;
  if (restartMinutes <= 0) restartMinutes = 1;
  CommandParameters params(2);
  params[0].nValue = ShutdownDelayParameter(nShudownSeconds);
  params[1].nValue = restartMinutes;
  Command(IDUPS_COMMAND_RESTART, params);
}

// ---- Helpers ----------------------------------------------------------------

int CMegaTechUPSObject::GetNomBattVoltage(float measured) {
  int nominal = -1;
  // The model is read only when the chooser asks for it. A failed choice gives -1, which keeps the
  // nominal unknown.
  if (!ChooseNominalBatteryVoltage(
          GetStorageObject(), [this]() { return DeviceVariable(ID_MODEL).strValue; }, measured,
          &nominal)) {
    return -1;
  }
  return nominal;
}

void CMegaTechUPSObject::SetGraphicRanges(int nominal,
                                          CRangedDeviceVariableInformationObject* description) {
  BuildBatteryVoltageRanges(GetStorageObject(), nominal, description);
}

SDeviceVariableObject& CMegaTechUPSObject::FirstElement(const IDENTIFIER& id) {
  // An empty array grows to one element, so element 0 always exists.
  VariableArray* elements = DeviceVariable(id).GetArray();
  if (elements->size() == 0) elements->resize(1);
  return *(*elements)[0];
}

CRangedDeviceVariableInformationObject* CMegaTechUPSObject::RangedInfo(const IDENTIFIER& id) {
  // Null when the description has no ranges.
  return dynamic_cast<CRangedDeviceVariableInformationObject*>(DeviceVariableInfo(id));
}

void CMegaTechUPSObject::ReplaceRanges(const IDENTIFIER& id, std::initializer_list<Range> ranges) {
  // Replaces the whole range list; a description without ranges is left alone.
  CRangedDeviceVariableInformationObject* info = RangedInfo(id);
  if (info != nullptr) info->Ranges.assign(ranges);
}

}  // namespace hbt
