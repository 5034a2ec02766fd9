// The service loop: one thread, one pass after another, paced by the web
// server's select.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "INIReadCache.h"
#include "QuellorApp.h"
#include "ServiceCodes.h"
#include "StopSignals.h"
#include "webkit.h"

namespace {

// No UPS exchange this pass: the select may wait longer.
constexpr unsigned kIdleWaitMs = 2000;
// The UPS was talked to: come back soon.
constexpr unsigned kPollWaitMs = 500;
// How often the set-up notices are checked again.
constexpr hbt::DWORD kSetupReviewMs = 60000;

const char* SourceName() {
  const char* path = __FILE__;
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

void CQuellorApp::MainLoop() {
  if (!m_strStartupError.empty()) {
    // The report's own text ends the line.
    std::string reason = m_strStartupError;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    CQLRException failure(qlr::kStartupFailed, 1, reason.c_str());
    failure.IfReportToLog();
    // In daemon mode the trace goes nowhere; whoever started the daemon
    // (a shell, a service manager) still holds its standard error, as the
    // process never detaches after a failed start-up.
    if (m_bDaemon) {
      hbt::tstring text;
      failure.GetText(text);
      std::fprintf(stderr, "%s%s", failure.GetPrefix().c_str(), text.c_str());
      std::fflush(stderr);
    }
    ForceShutdown();
  }
  m_uPassCount = 0;
  bool portFailed = false;
  // The work between two selects reads the same few settings many times:
  // the settings file is looked at once for all of it. Its edits by hand
  // made while the select waits are seen after it.
  std::optional<ini::LookupPass> lookups(std::in_place);
  while (CheckContinue()) {
    unsigned wait = kIdleWaitMs;
    unsigned long now = hbt::GetMillSecCount();
    Guarded([&] { RunPass(now, wait, portFailed); });
    // A file put back, or a setting edited by hand, takes its notice away
    // within a minute.
    if (static_cast<hbt::DWORD>(hbt::GetMillSecCount() - m_dwLastSetupReview) >= kSetupReviewMs) {
      Guarded([&] { ReviewSetup(); });
    }
    if (IsOSShutdownRunning()) {
      Guarded([&] { WatchOSShutdown(hbt::GetMillSecCount()); });
      // Its end is looked for at the UPS's pace at least.
      if (wait > kPollWaitMs) wait = kPollWaitMs;
    }
    EndOnceTheUPSIsTold();
    lookups.reset();
    const bool webReady = WaitForWebServer(wait);
    lookups.emplace();
    ServeWebServer(webReady);
    // A request that woke the select is answered now, not after the next
    // pass's UPS exchange.
    Guarded([&] { PumpAPI(); });
    FlushWebServer();
    if (stopsignals::Requested()) {
      NoteStopRequest();
      ForceShutdown();
    }
    // A count of left-out trace lines is told when its window ends, even
    // when nothing else is traced after a burst.
    hbt::CDebug::ReportEndedWindows();
    ++m_uPassCount;
  }
}

void CQuellorApp::Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (CQLRException* raw) {
    std::unique_ptr<CQLRException> error(raw);
    hbt::CDebug::Trace(hbt::levelError, "%s:%d\t%s\n", SourceName(), __LINE__, "Exception caught");
    error->IfReportToLog();
  } catch (hbt::CExceptionObject* raw) {
    std::unique_ptr<hbt::CExceptionObject> error(raw);
    hbt::CDebug::Trace(hbt::levelError, "%s:%d\t%s\n", SourceName(), __LINE__, "Exception caught");
  } catch (...) {
    hbt::CDebug::Trace(hbt::levelError, "%s:%d\t%s\n", SourceName(), __LINE__, "Exception caught");
  }
}

void CQuellorApp::RunPass(unsigned long now, unsigned& wait, bool& portFailed) {
  if (!m_pComm) {
    try {
      SetupComms();
      portFailed = false;
    } catch (CQLRException* raw) {
      std::unique_ptr<CQLRException> error(raw);
      if (!portFailed) {
        error->IfReportToLog();
      } else {
        error->ReportRepeat();
      }
      portFailed = true;
    }
  }
  if (m_pComm) {
    if (IsUPSContactClosure()) {
      ProcessUPS(now);
      ProcessEvents(now);
    } else {
      wait = kPollWaitMs;
      CommunicateUPS(now);
      if (m_pDevice && m_pDevice->IsConnected()) {
        // Waiting no longer than until the next step keeps the poll cycle
        // as long as the settings make it.
        const unsigned untilNext = MsUntilNextPoll(hbt::GetMillSecCount());
        if (untilNext < wait) wait = untilNext;
        ProcessUPS(now);
        ProcessSchedule(now);
        ProcessEvents(now);
        CancelForeignSwitchOff();
        RetryOwnSwitchOffCancel();
      } else {
        // A rate's driver search asks its next library on the next pass,
        // which comes as soon as the requests that came meanwhile are served.
        if (m_DriverSearch.InProgress()) {
          const unsigned untilNext = MsUntilNextPoll(hbt::GetMillSecCount());
          if (untilNext < wait) wait = untilNext;
        }
        if (m_HeldAlarms.IsLost()) ProcessEvents(now);
        ProcessSchedule(now);
      }
    }
  } else if (!IsUPSContactClosure()) {
    // The port itself is gone: the events' deadlines still run, and the
    // schedule entries that fall due are reported.
    if (m_HeldAlarms.IsLost()) ProcessEvents(now);
    ProcessSchedule(now);
  }
}

bool CQuellorApp::WaitForWebServer(unsigned wait) {
  m_bWebRan = false;
  if (!m_bWebKitOpened) return false;
  if (socketReady(-1) != 0) {
    m_bWebRan = true;
    return true;
  }
  if (socketSelect(-1, static_cast<int>(wait)) == 0) return false;
  m_bWebRan = socketServerWasReady() != 0;
  return true;
}

void CQuellorApp::ServeWebServer(bool ready) {
  if (!m_bWebKitOpened) return;
  if (ready) socketProcess(-1);
  emfSchedProcess();
  websCgiCleanup();
}

// The server reads a request in one run and sends the page it made in a
// later one, when its socket is found writable. One more run without
// waiting sends it before the next pass's UPS exchange, not after it.
void CQuellorApp::FlushWebServer() {
  // A pass woken only by the command API has nothing to send.
  if (!m_bWebKitOpened || !m_bWebRan) return;
  if (socketSelect(-1, 0) != 0) socketProcess(-1);
}
