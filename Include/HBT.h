// Foundation of the device library suite: the root object class, the trace
// facility and the operating-system helpers every deliverable uses.
#ifndef HBT_HBT_H
#define HBT_HBT_H

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <new>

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

// Process-wide trace output. A line is written when its level is at or
// below the threshold; callers end their formats with "\n". Trace puts
// "T0:".."T3:" before the formatted text (cut at 1023 characters), writes it
// to the trace output (stderr at start; none when null) and, with console
// echo on, also to stderr unless the output already is stdout or stderr.
// ClearOutput closes any trace file that is not a standard stream.
class CDebug {
 public:
  CDebug();
  ~CDebug();

  static void Trace(TraceLevel level, const char* format, ...) HBT_PRINTF(2, 3);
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

  static bool m_bDebugConsole;
  static FILE* m_StandardOutput;
  static TraceLevel m_LevelTrace;
};

extern CDebug g_GlobalDebug;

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
