// The paging action: a numeric page to up to five pagers through a
// Hayes-command modem on a serial port.
//
// For each page the port is opened (exclusive use, no controlling
// terminal), the modem reset ("ATZ") and configured, the pager number
// dialled with "," and the message digits, the modem's result texts
// listened for during a time worked out from the dial string, and the line
// hung up ("ATH0"); then the port is closed. Every command ends in one CR.
// Every read and every wait is bounded; a page blocks the caller for at
// most its budget plus a few seconds.
//
// Firing: once the alarm has lasted for the delay, every pager whose state
// is "not sent" or "busy" is dialled; while any pager is busy the action
// re-arms and does so again on the next pass, for as long as the alarm
// lasts. When the alarm clears, the pagers that got the first page get a
// second one with the remove message, unless a pager was still busy. The
// states are in PagingStates.h. Nothing is thrown out of the action;
// failed pages are reported with code 0xc002000f.
//
// Pager numbers and messages keep only dialable characters
// (PagingDialable.h): nothing from the settings file can end the dial
// command and run modem commands of its own.
#ifndef QUELLOR_EVENTS_UPSACTIONPAGING_H
#define QUELLOR_EVENTS_UPSACTIONPAGING_H

#include <array>
#include <cstdint>
#include <string>

#include "PagingDialString.h"
#include "PagingStates.h"
#include "SerialCommunications.h"
#include "UPSAction.h"

class CUPSActionPaging : public CUPSAction {
 public:
  static constexpr int kPagerCount = 5;

  // The modem's result texts, and the end of every command.
  static constexpr char STR_OK[] = "OK";
  static constexpr char STR_BUSY[] = "BUSY";
  static constexpr char STR_ERROR[] = "ERROR";
  static constexpr char STR_NO_DIALTONE[] = "NO DIALTONE";
  static constexpr char el[] = "\r";

  // As read from the event's section.
  struct Settings {
    std::string Port;
    std::string MessageAdd;
    std::string MessageRemove;
    std::array<std::string, kPagerCount> PagerNumbers;
  };

  // Numbers and messages are reduced to their dialable characters here
  // (each change traced as a warning). A pager whose number is then empty
  // has nothing to send.
  CUPSActionPaging(CEventServices& services, hbt::DWORD setupTime, int delaySeconds,
                   Settings settings, const SPagingTimes& times = SPagingTimes());

  void DoAction(unsigned long now, bool active, const char* name,
                const hbt::IDENTIFIER* id) override;

  // One complete page to pager index (0..4), with the add message while
  // the stored active flag is set, else the remove message. Returns the
  // new last status (a page state); reports failures.
  int SendPage(int index);

  // The modem dialogue on an open port. Each updates the last status when
  // the modem names a failure ("BUSY", "ERROR", "NO DIALTONE") or the line
  // does not take a command (pageLinkFailed).
  // "ATZ", answered with "OK".
  bool InitModem(hbt::CSerialCommunicationsObject& port);
  // "ATE1X4V1Q0M2L3S8=3", answered with "OK".
  bool SetCommands(hbt::CSerialCommunicationsObject& port);
  // Dials pager index, listens for the dial budget unless a failure comes
  // first, hangs up. True when no failure was reported: a numeric pager
  // confirms nothing.
  bool Dial(hbt::CSerialCommunicationsObject& port, int index);
  // Waits ms, then reads what the modem sends until it has been silent for
  // ms (at most 255 bytes, and never longer than 4 x ms). Zero bytes (line
  // noise) are left out of the reply. False when nothing came.
  bool GetResponse(hbt::CSerialCommunicationsObject& port, std::string& reply,
                   unsigned ms) const;

  // The reply is not empty and contains the text (case-sensitive).
  bool IsOK(const std::string& reply) const;
  bool IsBusy(const std::string& reply) const;
  bool IsError(const std::string& reply) const;
  bool IsNoDialtone(const std::string& reply) const;
  // The first failure text the reply contains sets the last status:
  // "BUSY" pageBusy, "ERROR" or "NO DIALTONE" pageRefused. Anything else
  // leaves it.
  void ReportError(const std::string& reply);

  int GetPageState(int index) const;
  int GetLastStatus() const { return m_nLastStatus; }
  const Settings& GetSettings() const { return m_Settings; }

 private:
  // Writes text; a line that does not take all of it is a failed link.
  bool SendCommand(hbt::CSerialCommunicationsObject& port, const std::string& text);
  // The shape of InitModem and SetCommands.
  bool CommandExpectingOK(hbt::CSerialCommunicationsObject& port, const char* command,
                          const char* traceFormat);
  bool GetResponseWithin(hbt::CSerialCommunicationsObject& port, std::string& reply,
                         unsigned ms, std::uint64_t limitMs) const;
  bool SendDialString(hbt::CSerialCommunicationsObject& port, const std::string& dialString);
  void ListenForFailure(hbt::CSerialCommunicationsObject& port, hbt::DWORD start,
                        std::uint64_t budgetMs);
  void HangUp(hbt::CSerialCommunicationsObject& port);
  // Opens the port and runs the dialogue; the status it leaves.
  void PageThroughModem(int index);
  bool HasPager(int index) const { return index >= 0 && index < kPagerCount; }

  CActionDelay m_Delay;
  Settings m_Settings;
  std::array<int, kPagerCount> m_nPageStates;
  int m_nLastStatus = pageNotSent;
  SPagingTimes m_Times;
};

#endif
