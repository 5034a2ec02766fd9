// The UPS driver for units that speak the MegaTech command set: short ASCII
// commands ended by a carriage return, answered by fixed-layout text.
//
// Two series behave differently: the QJN series sends its status without
// separating blanks and takes shutdown delays in whole minutes; the Orvik
// series answers the identification query "I" and the extra status "D".
//
// The driver connects synchronously. Every operation lets only
// CDeviceExceptionObject pointers escape; link failures become
// deCommunications. The polling step never throws: it counts consecutive
// failures and puts the device in sConnectionFailed at the fifth.
#ifndef QUELLOR_DRIVERS_MEGATECH_MEGATECHUPS_H
#define QUELLOR_DRIVERS_MEGATECH_MEGATECHUPS_H

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "UPSDevice.h"

namespace q1 {
struct Status;
}

namespace hbt {

class CMegaTechUPSObject : public CUPSDeviceObject {
 public:
  CMegaTechUPSObject(CAbstractCommunicationsObject& CommObject,
                     CPersistentStorageObject& StorageObject);
  ~CMegaTechUPSObject() override;

  // The plug-in's probe: sends the status query, stores the reply's byte
  // count as "LastReadByteCount" and returns a new driver when the reply is
  // a status reply, else null. Null at once when bAsync. A link failure
  // gives null and stores nothing.
  static CMegaTechUPSObject* Probe(bool bAsync, CAbstractCommunicationsObject& CommObject,
                                   CPersistentStorageObject& StorageObject);

  bool IsSetSupported(const IDENTIFIER& id) const override;
  bool IsCommandSupported(const IDENTIFIER& id) const override;
  // Recognises the series, reads rating and identity (not QJN), polls and
  // ends in sConnected; deCommunications when no valid status came.
  void Connect() override;
  // Sets the name and the attached devices (kept as settings) and the
  // beeper. The beeper takes only "Enabled" or "Disabled"; the UPS can only
  // toggle it, so "Q" goes out only when the polled state differs, and
  // nothing can be set before the first status poll (deSetUnsupported).
  void ProcessBatch(BatchHandle__* hBatch) override;
  // Shutdown and restart take the delay (QJN series: minutes; others:
  // seconds) and, for a restart, the minutes until the UPS comes back; values
  // the wire form cannot carry are refused with deInvalidCommandParameter
  // before anything is sent.
  void Command(const IDENTIFIER& id, const CommandParameters& params) override;

  bool IsDelayedShutdownSupported() const override;
  bool IsDelayedRestartSupported() const override;
  void DelayedShutdown(int nSeconds) override;
  void DelayedRestart(int nShudownSeconds, int nRestartSeconds) override;
  int DelayedShutdownSeconds(int nSeconds) const override;

  bool IsQJNSeries() const { return m_bQJNSeries; }
  bool IsOrvikSeries() const { return m_bOrvikSeries; }
  int GetFailureCount() const { return m_nFailureCount; }

 protected:
  void InternalContinueConnect() override;
  void InternalPerformBackgroundProcessing() override;

  void CheckQJN();
  // The nominal battery voltage, or -1 while there is none: a guess from
  // the measured voltage is used but never stored.
  int GetNomBattVoltage(float measured);
  void SetGraphicRanges(int nominal, CRangedDeviceVariableInformationObject* description);

 private:
  // Lone carriage return, drain, command with its carriage return, reply.
  std::string Query(const char* command, unsigned drainMs, bool trace);
  // The command with its carriage return; no reply is read.
  void Send(const std::string& command);

  void PollStatus();
  void PollExtraStatus();
  void QueryRating();
  void QueryIdentity();
  void StoreStatus(const q1::Status& status);
  void StoreAlarms(const q1::Status& status);
  void StoreBeeper(bool on);
  void SetFrequencyBands(double frequency);

  void CountPollFailure();
  // Runs work and lets only device exceptions out: any other failure
  // (a link exception above all) becomes deCommunications.
  void RunGuarded(const std::function<void()>& work);

  void RegisterSeriesCommands();
  void SetAudibleAlarm(const SDeviceVariableObject& value);
  void SendDelayCommand(const IDENTIFIER& id, const std::string& text);
  // The first parameter of the shutdown and restart commands for a delay
  // in seconds: minutes on the QJN series, seconds on the others.
  int ShutdownDelayParameter(int nSeconds) const;

  SDeviceVariableObject& FirstElement(const IDENTIFIER& id);
  CRangedDeviceVariableInformationObject* RangedInfo(const IDENTIFIER& id);
  void ReplaceRanges(const IDENTIFIER& id, std::initializer_list<Range> ranges);
  // "<prefix><text>\n" at levelInfo when [Debug] On is "1".
  void TraceLine(const char* prefix, const std::string& text) const;

  int m_nFailureCount = 0;
  int m_nRatedCurrent = 0;
  bool m_bOrvikSeries = false;
  bool m_bQJNSeries = false;
  bool m_bTrace = false;
  // Position in the polling rotation; starts again with every Connect.
  int m_nPollCounter = 0;
  bool m_bStatusSeen = false;
  bool m_bFrequencyBandsSet = false;
  // The beeper as last polled (or as last switched by this driver).
  std::optional<bool> m_bBeeperOn;
};

}  // namespace hbt

#endif
