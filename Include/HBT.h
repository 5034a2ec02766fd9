// Foundation of the device library suite: the root object class, the trace
// facility and the operating-system helpers every deliverable uses.
#ifndef HBT_HBT_H
#define HBT_HBT_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

#include "DataType.h"

#if defined(__GNUC__)
#define HBT_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define HBT_PRINTF(fmt, args)
#endif

namespace hbt {

// Root of every suite object. Allocation goes through the global allocator
// whichever deliverable calls new or delete.
class CHBTObject {
 public:
  virtual ~CHBTObject();

  static void* operator new(std::size_t size);
  static void operator delete(void* p) noexcept;
  static void* operator new(std::size_t size, void* place) noexcept;
  static void operator delete(void* p, void* place) noexcept;
};

// A fixed underlying type, so that a level outside 0..3 is still a value
// (it is written without a prefix) rather than undefined behaviour.
enum TraceLevel : int {
  levelSuccess = 0,
  levelError = 1,
  levelWarn = 2,
  levelInfo = 3,
};

// Admits at most a number of lines per window of time and counts the rest;
// what keeps one source of trace lines from filling the trace.
class CLineBudget {
 public:
  CLineBudget(unsigned linesPerWindow, DWORD windowMs)
      : m_nLinesPerWindow(linesPerWindow), m_dwWindowMs(windowMs) {}
  // Whether a line may be written at now; false counts it as left out.
  bool Admit(DWORD now);
  // The number left out in a window that has ended by now, forgotten once
  // taken; 0 while the window lasts.
  unsigned long TakeLeftOut(DWORD now);
  // The number left out so far, window over or not (at exit), forgotten
  // once taken.
  unsigned long TakeAllLeftOut();

 private:
  bool WindowOver(DWORD now) const { return !m_bStarted || now - m_dwWindowStart >= m_dwWindowMs; }

  unsigned m_nLinesPerWindow;
  DWORD m_dwWindowMs;
  bool m_bStarted = false;
  DWORD m_dwWindowStart = 0;
  unsigned m_nAdmitted = 0;
  unsigned long m_nLeftOut = 0;
};

// Process-wide trace output. A line is written when its level is at or
// below the threshold; callers end their formats with "\n". Trace puts
// "T0:".."T3:" before the formatted text (cut at 1023 characters), writes it
// to the trace output (stderr at start; none when null) and, with console
// echo on, also to stderr unless the output already is stdout or stderr.
// The text is written through PrintableText: one trace call is one line,
// whatever a client put into its arguments; a line end that closes the
// text is kept. ClearOutput closes any trace file that is not a standard stream.
//
// Standard error (as the trace output or as the echo) cannot be set aside
// when full the way a trace file can, so it takes lines within budgets of
// its own: kConsoleUrgentLinesPerWindow lines of levels 0 and 1 and
// kConsoleLinesPerWindow of the chattier levels per kClientWindowMs, each
// budget apart so that chatter never crowds out an error. What a budget left
// out is counted and told on standard error when its window ends.
class CDebug {
 public:
  CDebug();
  ~CDebug();

  static void Trace(TraceLevel level, const char* format, ...) HBT_PRINTF(2, 3);
  // Trace for the few lines an administrator must find afterwards whatever
  // else was going on (the steps of a shutdown): standard error's budgets
  // never leave them out. Only for lines the caller itself keeps rare.
  static void TraceUncounted(TraceLevel level, const char* format, ...) HBT_PRINTF(2, 3);
  static void Output(const char* format, ...) HBT_PRINTF(1, 2);
  static void VOutput(const char* format, va_list args);
  static void VOutput(FILE* stream, const char* format, va_list args);
  static void OutputHex(const void* data, unsigned int length);
  static void SetDefaultOutput(FILE* stream);
  static void ClearOutput();
  static void SetConsoleOutput(bool echo);
  static void SetTraceLevel(TraceLevel level);
  static TraceLevel GetTraceLevel();
  // Whether a trace at this level would be written anywhere, so a caller
  // can skip building a text nobody reads.
  static bool IsTraced(TraceLevel level);

  // Lines about clients that have not logged in (connections accepted,
  // refused or closed, failed logins): a stranger must not be able to fill
  // the trace. At most kClientLinesPerWindow of them are written per
  // kClientWindowMs; the rest are counted, and once the window has ended a
  // line says how many were left out: before the next trace line, at the
  // next ReportEndedWindows, or at ReportAllLeftOut.
  static constexpr unsigned kClientLinesPerWindow = 20;
  static constexpr DWORD kClientWindowMs = 10000;
  static constexpr unsigned kConsoleUrgentLinesPerWindow = 100;
  static constexpr unsigned kConsoleLinesPerWindow = 400;
  // Tells what the budgets left out in windows that have ended. Cheap (a
  // clock reading and a few comparisons): the main loop calls it every pass,
  // so a count is told soon after its window even when nothing else is
  // traced.
  static void ReportEndedWindows();
  // Tells everything left out so far, windows over or not; for the way out
  // of the process (it also runs when g_GlobalDebug is destroyed).
  static void ReportAllLeftOut();
  static void TraceClient(TraceLevel level, const char* format, ...) HBT_PRINTF(2, 3);
  // Whether a client line at this level may be written now; false counts it
  // as left out. For callers that format their own text.
  static bool AdmitClientLine(TraceLevel level);

  // Caps the trace output at limitBytes: before a line would take it past
  // the limit, the output is closed and reopen() gives the next one (it
  // keeps the old file aside). When there is no next one (reopen gives null,
  // with errno saying why), that is told once at error level and the trace
  // goes on to standard error. A limit of 0,
  // or a new output (SetDefaultOutput), ends the cap; a new output also
  // starts whole budgets of client and standard-error lines (after telling
  // what the old ones left out).
  static void SetOutputLimit(unsigned long limitBytes, FILE* (*reopen)());

  static bool m_bDebugConsole;
  static FILE* m_StandardOutput;
  static TraceLevel m_LevelTrace;

 private:
  static void VTrace(TraceLevel level, bool counted, const char* format, va_list args);
  // counted: whether standard error's budgets apply (TraceUncounted: no).
  static void WriteLine(TraceLevel level, const std::string& line, bool counted = true);
  static void WriteToConsole(FILE* stream, TraceLevel level, const std::string& line,
                             bool counted = true);
  static void WriteToFile(TraceLevel level, const std::string& line, bool counted = true);
  static void ReportLeftOut(bool all);
};

extern CDebug g_GlobalDebug;

// The text with every byte that could move a terminal's cursor, end a
// line, start a control sequence or change what a reader sees written as
// \xNN: bytes below 0x20, 0x7F, the backslash itself (so that no text can
// pass for an escape), C1 controls (0x80-0x9F, alone or UTF-8 encoded), the
// Unicode line and paragraph separators, the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), the zero-width
// characters (U+200B-U+200D, U+2060, U+FEFF) and any byte that is not part
// of valid UTF-8. Other UTF-8 characters are kept. The trace applies it to
// every line, so a text from a client can never forge or split one.
tstring PrintableText(const char* text, std::size_t length);

// Milliseconds from a monotonic clock, truncated to 32 bits. Compare two
// readings only by their unsigned difference; the count wraps every ~49.7 days.
// Readings start near 0 after boot, so 0 cannot serve as "never" on its own.
DWORD GetMillSecCount();

// How SleepMillSec divides its time: whole seconds first, then the rest.
struct SleepParts {
  unsigned long Seconds;
  unsigned long Microseconds;
};
SleepParts SplitSleepTime(unsigned long ms);
// Sleeps the whole time, resuming after signals.
void SleepMillSec(unsigned long ms);

// The single process-wide timer. It counts as expired until first set, and
// once the clock has passed the deadline set with SetSystemTimer (at most
// about 24.8 days ahead).
void SetSystemTimer(unsigned long ms);
bool HasSystemTimerExpired();
// True when the reading now lies after the deadline, right across the wrap
// of the 32-bit clock (the two must be less than 2^31 ms apart).
bool HasDeadlinePassed(DWORD deadline, DWORD now);

const char* GetDirectorySeparator();
const char* GetDLLExtension();
// True when the directory was created or already is a directory.
bool CreateDirectory(const char* path);
tstring GetShortName(const char* path);
tstring GetCwd();
// Runs "/sbin/shutdown -h now" and waits for it (at most a minute); a
// failure is traced.
void ShutdownOS();
// Runs the command through /bin/sh with an empty environment and waits for
// it. True means the child ran to its end, whatever its exit status; a shell
// that cannot start traces the reason and ends with status 127. For time
// limits, input or the exit status use RunProcess (Unix/Process.h).
bool Execute(const char* command, int unused = 0, bool unused2 = false);
// snprintf that traces an overrun (a text that with its terminating zero
// does not fit in size bytes); returns the full formatted length.
int sprintf(char* buffer, int size, const char* format, ...) HBT_PRINTF(3, 4);

}  // namespace hbt

#endif
