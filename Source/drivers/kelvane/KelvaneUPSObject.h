// The UPS driver for the maker's own framed serial protocol.
//
// Connect asks the UPS which protocol variables it supports ("AP1", "AP2"),
// makes the queries that carry them the polling set and polls each once.
// Every later PerformBackgroundProcessing sends one query in rotation; five
// failed steps in a row set sConnectionFailed. Batches of settings go out
// as set commands ("UID", "SDA", "ATR", positional "NOM"), device commands
// as "STD", "PSD", "RWD" and "TST".
//
// Only CDeviceExceptionObject pointers leave the operations; a link failure
// becomes deCommunications. Everything runs on the caller's thread and each
// exchange blocks it (a silent UPS costs about 640 ms for the first
// exchange and a second more for each one after it, see below; reading
// one reply stops after 4096 bytes or about ten seconds, whatever the UPS
// sends).
//
// A reply carries nothing that names its command, so only the order tells
// which command it answers. After an exchange that got no complete reply,
// the UPS may still be answering it; the next exchange first lets the line
// fall silent for a second (at most four) and drops what came, so that a
// late reply is never read as the answer to the command sent next.
#ifndef HBT_KELVANE_KELVANEUPSOBJECT_H
#define HBT_KELVANE_KELVANEUPSOBJECT_H

#include <optional>
#include <set>

#include "KelvaneConversions.h"
#include "KelvaneIdentifiers.h"
#include "KelvaneVariableMap.h"
#include "UPSDevice.h"

namespace hbt {

class CKelvaneUPSObject : public CUPSDeviceObject {
 public:
  // Borrows the link and the storage for the object's whole life.
  CKelvaneUPSObject(CAbstractCommunicationsObject& CommObject,
                    CPersistentStorageObject& StorageObject);
  ~CKelvaneUPSObject() override;

  bool IsSetSupported(const IDENTIFIER& id) const override;
  bool IsCommandSupported(const IDENTIFIER& id) const override;
  // Fails with deCommunications when the UPS does not list its variables,
  // or when it stops answering during the first pass over them.
  void Connect() override;
  void ProcessBatch(BatchHandle__* hBatch) override;
  void Command(const IDENTIFIER& idCommand, const CommandParameters& params) override;

  bool IsDelayedShutdownSupported() const override;
  bool IsDelayedStartupSupported() const override;
  bool IsDelayedRestartSupported() const override;
  // A delay beyond the longest the UPS takes is cut to that longest, which
  // DelayedShutdownSeconds tells the caller; a negative one is refused.
  void DelayedShutdown(int nSeconds) override;
  int DelayedShutdownSeconds(int nSeconds) const override;
  void DelayedStartup(int nSeconds) override;
  // "STD" with the sum of both delays, then "PSD" with the shutdown delay;
  // all three delays are checked before anything is sent.
  void DelayedRestart(int nShudownSeconds, int nRestartSeconds) override;

  // One exchange on the link: sends prefix ("^P" or "^S") + body, reads the
  // reply that must start with expectedHeader ("^D" or "^1") and fills
  // fields from a complete one. Returns the number of bytes received, 0
  // when no reply with the right header came (or the body cannot be
  // framed); fields stay empty unless the reply is complete. Link
  // exceptions pass through unchanged.
  static int StaticSendRecv(const char* prefix, const char* body, const char* expectedHeader,
                            StringList& fields, CAbstractCommunicationsObject& link,
                            bool bTrace, int extraBytes);
  static void BuildStrList(const char* text, StringList& fields, const char* separators);
  // The extra-byte count a storage object asks for (1 when not set).
  static int ReadExtraByteCount(const CPersistentStorageObject& storage);

  // A query: the fields of its complete data reply, else deCommunications.
  void SendResponseCommand(const char* command, StringList& fields);
  // A set command acknowledged with "^1", else deCommunications; a body
  // that cannot be framed is deInvalidCommandParameter.
  void SetCommand(const char* command, const char* data);

  // Stores the fields of one reply by the rows of its command.
  void SetDeviceVars(UPSVariableList& rows, StringList& fields);
  static void GetVarList(const char* command, UPSVariableList& rows);

  // The nominal battery voltage: the setting when it holds one, else the
  // model's line in "nomvltgs.ini" (then stored), else derived from the
  // measured voltage (used, never stored).
  int GetNomBattVoltage(float measured);
  void SetGraphicRanges(int nominal, CRangedDeviceVariableInformationObject* description);

 protected:
  void InternalContinueConnect() override;
  void InternalPerformBackgroundProcessing() override;

 private:
  typedef std::set<tstring> CommandSet;

  // The driver's own exchanges: StaticSendRecv once the line is free of any
  // late reply to an earlier one. 0 when the line never fell silent.
  int Exchange(const char* prefix, const char* body, const char* expectedHeader,
               StringList& fields, int extraBytes);

  void SetupDescriptions();
  void SetupCommandParameters();
  void MatchSupportedCodes(const StringList& ap1, const StringList& ap2);

  // Reply storing.
  void ApplyLineCounts(const UPSVariableList& rows, const StringList& fields);
  void StoreField(const _UPSVariable& row, const tstring& field);
  SDeviceVariableObject* Target(const _UPSVariable& row);
  void StoreBatteryVoltage(const tstring& field);
  // False when only a reading could tell and it reads nothing.
  bool NominalBatteryVoltage(float measured, int* nominal);
  void StoreNominalBands(const _UPSVariable& row, const tstring& field);
  void ReplaceRanges(const IDENTIFIER& id, const kelvane::BandList& bands);
  void ClearAlarms();
  void RaiseAlarm(const IDENTIFIER& idAlarm);
  void AddDerivedAlarms();

  // Batches and commands.
  void SendName(const tstring& name);
  void SendNominalSettings();
  tstring NominalPosition(int position);
  long CommandNumber(const IDENTIFIER& idCommand, const CommandParameters& params) const;
  // The description of the command's delay parameter, or null when it has
  // none with ranges.
  const CRangedDeviceVariableInformationObject* DelayDescription(const IDENTIFIER& idCommand) const;
  void CheckDelay(const IDENTIFIER& idCommand, long long seconds) const;
  // The largest delay the command's parameter allows, or INT_MAX when its
  // description sets none.
  int LongestDelay(const IDENTIFIER& idCommand) const;
  void SendCommand(const IDENTIFIER& idCommand, const CommandParameters& params);

  int m_nErrorCount;
  int m_nInputLineCount;
  int m_nOutputLineCount;
  UPSVariableList m_SupportedVariables;
  CommandSet m_PollCommands;
  CommandSet::iterator m_itNextCommand;
  bool m_bCommDebug;
  // The last exchange ended without its complete reply.
  bool m_bReplyOwed = false;
  // The nominal battery voltage guessed from the first reading that gave
  // one; kept in memory only, for the life of the connection.
  std::optional<int> m_nGuessedNominal;
};

// Traces prefix and text at levelInfo: printable characters as they are,
// any other as "[0x%X]" of its value taken as a signed char.
void DumpCommBuffer(const char* prefix, const char* text);

}  // namespace hbt

#endif
