// Stand-ins for what the event actions and the alarm table reach: a UPS that
// records its commands, a service that records shutdowns and event-log
// records, and a host that catches the reports shown to users.
#ifndef QUELLOR_TESTS_UNIT_EVENTS_EVENTFAKES_H
#define QUELLOR_TESTS_UNIT_EVENTS_EVENTFAKES_H

#include <list>
#include <map>
#include <string>
#include <vector>

#include "EventServices.h"
#include "NullDeviceParts.h"
#include "QLRException.h"
#include "UPSDevice.h"

namespace events_test {

struct SentCommand {
  hbt::IDENTIFIER Id;
  std::vector<int> Values;
};

// A connected UPS with a shutdown command taking seconds and an abort
// command without parameters. Alarms are set with SetAlarms.
class RecordingUPS : public hbt::CUPSDeviceObject {
 public:
  RecordingUPS() : hbt::CUPSDeviceObject(false, m_link, m_storage) {
    AddSupportedCommand(hbt::IDUPS_COMMAND_SHUTDOWN);
    AddSupportedCommand(hbt::IDUPS_COMMAND_ABORT_SHUTDOWN);
    AddCommandParam(hbt::IDUPS_COMMAND_SHUTDOWN,
                    new hbt::CRangedDeviceVariableInformationObject(
                        "Seconds Until Shutdown", "", hbt::dvdtInteger, hbt::VAR_TEXT,
                        hbt::NULL_IDENTIFIER, {hbt::CRange(hbt::MinMax, 0, 9999)}));
    SetState(sConnected);
  }
  ~RecordingUPS() override = default;

  void SetConnected(bool connected) { SetState(connected ? sConnected : sConnectionLost); }

  // The alarm variables as a driver keeps them: count and list.
  void SetAlarms(const std::vector<hbt::IDENTIFIER>& alarms, int count) {
    hbt::SDeviceVariableObject& list = DeviceVariable(hbt::ID_ALARMS);
    list.GetArray()->resize(static_cast<unsigned>(alarms.size()));
    for (unsigned i = 0; i < alarms.size(); ++i) (*list.GetArray())[i]->idValue = alarms[i];
    DeviceVariable(hbt::ID_ALARM_COUNT).nValue = count;
  }
  void SetAlarmText(const hbt::IDENTIFIER& alarm, const std::string& text) {
    AlarmDescription(hbt::langUSEnglish, alarm) = text;
  }
  void ThrowOnAlarmRead(bool on) { m_bThrowOnGet = on; }

  const hbt::SDeviceVariableObject& Get(const hbt::IDENTIFIER& id) const override {
    if (m_bThrowOnGet && id == hbt::ID_ALARMS) Throw(hbt::deCommunications);
    return hbt::CUPSDeviceObject::Get(id);
  }
  bool IsSetSupported(const hbt::IDENTIFIER&) const override { return false; }
  void Connect() override {}
  void ProcessBatch(BatchHandle__*) override {}
  void Command(const hbt::IDENTIFIER& id, const hbt::CommandParameters& params) override {
    CheckCommandParams(id, params);
    SentCommand sent{id, {}};
    for (const hbt::SDeviceVariableObject& value : params) sent.Values.push_back(value.nValue);
    commands.push_back(sent);
  }
  bool IsDelayedShutdownSupported() const override { return true; }
  bool IsDelayedRestartSupported() const override { return true; }
  void DelayedShutdown(int seconds) override { delayed.push_back({"shutdown", seconds, 0}); }
  void DelayedRestart(int shutdownSeconds, int restartSeconds) override {
    delayed.push_back({"restart", shutdownSeconds, restartSeconds});
  }

  struct Delayed {
    std::string Kind;
    int Shutdown;
    int Restart;
  };
  std::vector<SentCommand> commands;
  std::vector<Delayed> delayed;

 protected:
  void InternalContinueConnect() override {}
  void InternalPerformBackgroundProcessing() override {}

 private:
  hbt::CNullCommunicationsObject m_link;
  hbt::CNullStorageObject m_storage;
  bool m_bThrowOnGet = false;
};

// The plain device interface only: commands go through Command.
class CommandOnlyUPS : public RecordingUPS {
 public:
  bool IsDelayedShutdownSupported() const override { return false; }
};

class FakeServices : public CEventServices {
 public:
  hbt::CAbstractDeviceObject* GetDevice() override { return device; }
  void ShutdownOS() override { ++shutdowns; }
  bool IsOSShutdownUnderWay() override { return osShutdownUnderWay; }
  void OweUPSSwitchOff() override { ++owedSwitchOffs; }
  void SettleOwedUPSSwitchOff() override { --owedSwitchOffs; }
  bool AppendEvent(std::list<std::string>& fields) override {
    if (appendThrows) throw new CQLRException(static_cast<int>(0xc002000au));
    records.emplace_back(fields.begin(), fields.end());
    return appendSucceeds;
  }
  std::string GetSMTPAddress() override { return ""; }
  std::string GetBroadcastProgram() override { return broadcastProgram; }
  unsigned GetCommandTimeLimitMs() override { return timeLimitMs; }
  std::string GetSNMPDefaultCommunity() override {
    return defaultCommunity.empty() ? CEventServices::GetSNMPDefaultCommunity() : defaultCommunity;
  }

  hbt::CAbstractDeviceObject* device = nullptr;
  int shutdowns = 0;
  bool osShutdownUnderWay = false;
  int owedSwitchOffs = 0;
  bool appendSucceeds = true;
  // The event log's failure escapes the action, as an unexpected one would.
  bool appendThrows = false;
  std::vector<std::vector<std::string>> records;
  std::string broadcastProgram = "/bin/true";
  unsigned timeLimitMs = 20000;
  std::string defaultCommunity;  // empty: the built-in default
};

// Catches what IfReportToLog shows to users.
class ReportCatcher : public CQLRExceptionHost {
 public:
  ReportCatcher() { CQLRException::SetHost(this); }
  ~ReportCatcher() override { CQLRException::SetHost(nullptr); }
  const char* GetBaseDir() const override { return "/nonexistent/"; }
  void SetLastErrorStr(const char* text) override { reports.push_back(text ? text : ""); }

  std::vector<std::string> reports;
};

}  // namespace events_test

#endif
