/*
 * Turns the command line into a running Kelvane or Q1 simulator on a pty, and feeds it control
 * lines from standard input and, optionally, a FIFO. RunSimProgram parses the options. Main builds
 * the matching simulator, points its log sink at timestamped output, prints the slave path,
 * installs signal handlers that ask for a stop, and runs the simulator's loop on this thread with
 * the control descriptors watched. Each complete control line goes to ApplyKelvaneControl or
 * ApplyQ1Control, and the answer is printed and logged. On return Main releases the simulator, the
 * FIFO and the log file in that order.
 */
#include "SimProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Control.h"
#include "KelvaneSim.h"
#include "Q1Sim.h"

namespace quellor::sim {
namespace {

// Read by the signal handler. It is set just before Run and cleared after Run returns, so signals
// outside that window do nothing.
Simulator* g_running = nullptr;

// Only sets the stop flag and writes to the wake pipe through RequestStop; the loop ends on its
// next check of the flag.
void OnSignal(int) {
  if (g_running) g_running->RequestStop();
}

struct ProgramOptions {
  std::optional<unsigned> baud;
  std::string link;
  std::string logFile;
  std::string control;
  std::optional<PowerState> state;
  MismatchPolicy mismatch = MismatchPolicy::kSilent;
  bool pace = false;
  long delayMs = 0;
  bool exitOnEof = false;
  Q1Model model = Q1Model::kOrvik;
  bool echo = true;
};

void Usage(const char* program, SimKind kind) {
  std::fprintf(stderr,
               "usage: %s [--baud N] [--link PATH] [--log FILE] [--control FIFO]\n"
               "          [--state line|battery|lowbatt] [--mismatch silent|garbage]\n"
               "          [--pace] [--delay MS] [--exit-on-eof]%s\n",
               program, kind == SimKind::kQ1 ? "\n          [--model plain|orvik|qjn] [--no-echo]" : "");
}

// Returns false for any unknown argument, any option missing its value, or any value that fails to
// parse; the caller then prints usage and exits with 2. For the Kelvane kind, --model and
// --no-echo count as unknown.
bool ParseArgs(SimKind kind, int argc, char** argv, ProgramOptions* o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Consumes the next argument as the option's value. When there is none, the else-if chain
    // falls through to the final branch and fails.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--baud" && value(&v)) {
      char* end = nullptr;
      unsigned long baud = std::strtoul(v.c_str(), &end, 10);
      // The baud is accepted only if the whole value is digits and SpeedOfBaud returns a nonzero
      // result for it, so a value like 2400x is rejected.
      if (*end != '\0' || SpeedOfBaud(static_cast<unsigned>(baud)) == 0) return false;
      o->baud = static_cast<unsigned>(baud);
    } else if (arg == "--link" && value(&o->link)) {
    } else if (arg == "--log" && value(&o->logFile)) {
    } else if (arg == "--control" && value(&o->control)) {
    } else if (arg == "--state" && value(&v)) {
      PowerState state;
      if (!ParsePowerState(v, &state)) return false;
      o->state = state;
    } else if (arg == "--mismatch" && value(&v)) {
      if (v != "silent" && v != "garbage") return false;
      o->mismatch = v == "silent" ? MismatchPolicy::kSilent : MismatchPolicy::kGarbage;
    } else if (arg == "--pace") {
      o->pace = true;
    } else if (arg == "--delay" && value(&v)) {
      char* end = nullptr;
      o->delayMs = std::strtol(v.c_str(), &end, 10);
      // Delays are limited to 0 through 60000 ms, and trailing characters are rejected.
      if (*end != '\0' || o->delayMs < 0 || o->delayMs > 60000) return false;
    } else if (arg == "--exit-on-eof") {
      o->exitOnEof = true;
    } else if (kind == SimKind::kQ1 && arg == "--model" && value(&v)) {
      if (!ParseQ1Model(v, &o->model)) return false;
    } else if (kind == SimKind::kQ1 && arg == "--no-echo") {
      o->echo = false;
    } else {
      return false;
    }
  }
  return true;
}

// Local time of day with milliseconds, for example 09:05:03.042, put in front of every printed log
// line.
std::string Timestamp() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<long>(tv.tv_usec / 1000));
  return buf;
}

// Leaves the descriptor unchanged when its flags cannot be read. Standard input is made
// non-blocking so a read from the loop's callback returns instead of waiting for more input.
void SetNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Applies settings shared by both kinds. The simulator keeps its own starting power state unless
// --state was given.
template <typename Sim>
void Configure(Sim& sim, const ProgramOptions& o) {
  if (o.state) sim.SetPowerState(*o.state);
}

int Main(SimKind kind, const ProgramOptions& o) {
  std::FILE* log = stderr;
  if (!o.logFile.empty()) {
    log = std::fopen(o.logFile.c_str(), "a");
    if (!log) {
      std::fprintf(stderr, "cannot open log file %s: %s\n", o.logFile.c_str(), std::strerror(errno));
      return 1;
    }
    // Line buffering sends each entry to the file as soon as its newline is written, so the file
    // can be followed live.
    setvbuf(log, nullptr, _IOLBF, 0);
  }

  std::unique_ptr<Simulator> sim;
  std::function<std::string(const std::string&, bool*)> apply;
  // If construction throws for either kind, the program ends with status 1 before the path is
  // printed.
  try {
    if (kind == SimKind::kKelvane) {
      KelvaneSim::Options options;
      if (o.baud) options.baud = *o.baud;
      options.linkPath = o.link;
      options.mismatch = o.mismatch;
      options.pace = o.pace;
      options.replyDelay = std::chrono::milliseconds(o.delayMs);
      auto k = std::make_unique<KelvaneSim>(options);
      Configure(*k, o);
      // The lambda captures the raw pointer because ownership moves into sim a few lines later;
      // the object itself does not move.
      apply = [p = k.get()](const std::string& line, bool* quit) {
        return ApplyKelvaneControl(*p, line, quit);
      };
      sim = std::move(k);
    } else {
      Q1Sim::Options options;
      if (o.baud) options.baud = *o.baud;
      options.linkPath = o.link;
      options.mismatch = o.mismatch;
      options.pace = o.pace;
      options.replyDelay = std::chrono::milliseconds(o.delayMs);
      options.model = o.model;
      options.echoUnknown = o.echo;
      auto q = std::make_unique<Q1Sim>(options);
      Configure(*q, o);
      apply = [p = q.get()](const std::string& line, bool* quit) {
        return ApplyQ1Control(*p, line, quit);
      };
      sim = std::move(q);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot start the simulator: %s\n", e.what());
    return 1;
  }

  // The sink runs on whichever thread appends, which here is the loop thread, and writes one line
  // per entry.
  sim->Log().SetSink([log](const LogEntry& entry) {
    std::fprintf(log, "%s %s\n", Timestamp().c_str(), FormatEntry(entry).c_str());
  });

  bool madeFifo = false;
  int fifo = -1;
  if (!o.control.empty()) {
    // An existing FIFO (EEXIST) is reused and left in place at exit. Only a FIFO created here is
    // unlinked.
    if (mkfifo(o.control.c_str(), 0600) == 0)
      madeFifo = true;
    else if (errno != EEXIST) {
      std::fprintf(stderr, "cannot make control FIFO %s: %s\n", o.control.c_str(), std::strerror(errno));
      return 1;
    }
    // Opened for writing too, so the FIFO never reports an end when the last
    // writer goes away.
    fifo = open(o.control.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) {
      std::fprintf(stderr, "cannot open control FIFO %s: %s\n", o.control.c_str(), std::strerror(errno));
      return 1;
    }
  }

  // The slave path is the first line on standard output and is flushed at once, so a parent
  // reading through a pipe sees it before any control answer.
  std::printf("%s\n", sim->SlavePath().c_str());
  std::fflush(stdout);

  g_running = sim.get();
  // sa_flags stays zero. An interrupted poll returns EINTR, which the loop passes over, and the
  // stop flag set by the handler then ends the loop.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // Writes to a pty or pipe with no reader now fail with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  SetNonBlocking(STDIN_FILENO);
  // There is one reader per watched descriptor, with standard input first. The watch list holds
  // the same descriptors in the same order.
  std::vector<LineReader> readers;
  readers.emplace_back(STDIN_FILENO);
  if (fifo >= 0) readers.emplace_back(fifo);

  std::vector<int> watch;
  for (auto& r : readers) watch.push_back(r.Fd());
  // Called from the simulator loop for a descriptor that reported input, hangup or error. It
  // handles every complete line read before returning.
  auto onReadable = [&](int fd) {
    for (auto& reader : readers) {
      if (reader.Fd() != fd || reader.AtEnd()) continue;
      for (const auto& line : reader.ReadLines()) {
        bool quit = false;
        // Each control line gets exactly one answer line on standard output, and that answer is
        // also noted in the simulator's log.
        std::string answer = apply(line, &quit);
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
        sim->Log().Note("control: " + line + " -> " + answer);
        if (quit) sim->RequestStop();
      }
      // Only the end of standard input stops the program, and only with --exit-on-eof. Loop reads
      // watch through a reference on every pass, and poll ignores negative descriptors, so the -1
      // written here drops the descriptor from the next poll.
      if (reader.AtEnd()) {
        if (fd == STDIN_FILENO && o.exitOnEof) sim->RequestStop();
        // A descriptor at its end stays readable; stop watching it.
        for (auto& w : watch)
          if (w == fd) w = -1;
      }
    }
  };
  // Blocks until a signal, a control line that sets quit, end of input with --exit-on-eof, or a
  // failing poll ends the loop.
  sim->Run(watch, onReadable);

  // Cleared before the simulator is destroyed, so a late signal cannot reach a destroyed object.
  g_running = nullptr;
  sim.reset();
  if (fifo >= 0) close(fifo);
  if (madeFifo) unlink(o.control.c_str());
  if (log != stderr) std::fclose(log);
  return 0;
}

}  // namespace

// Exit status is 2 for bad arguments, 1 when setup fails, and 0 after a normal stop.
int RunSimProgram(SimKind kind, int argc, char** argv) {
  ProgramOptions options;
  if (!ParseArgs(kind, argc, argv, &options)) {
    Usage(argv[0], kind);
    return 2;
  }
  return Main(kind, options);
}

}  // namespace quellor::sim
