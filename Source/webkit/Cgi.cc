// CGI: /cgi-bin/<program> runs <web directory>/cgi-bin/<program> as a child
// with the request's server variables as its environment and the body as
// its standard input; the request waits, suspended, until websCgiCleanup
// sees the child end (or kills it after the time limit) and answers.
#include <fcntl.h>
#include <microhttpd.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Internal.h"
#include "Unix/FileDescriptor.h"

namespace webkit {
namespace {

using Clock = std::chrono::steady_clock;

// Each CgiRun ties a suspended request to its child's pid, the temporary files holding its
// standard input and output, and its start and kill times. websCgiHandler finds the program below
// the web directory, writes the body to the input file, launches the child with a filtered
// environment and records the run. websCgiCleanup, called again and again, kills runs past the
// time limit, answers each run whose child has ended and resumes its connection. CgiConnectionGone
// drops the run of a connection that went away; CgiAbandonAll answers every run with 503.
struct CgiRun {
  webs_t wp = nullptr;
  int pid = -1;
  std::string program;
  std::string stdIn;
  std::string stdOut;
  Clock::time_point started;
  bool killed = false;
  Clock::time_point killedAt;
};

// The one list of runs: the handler adds to it, and cleanup, CgiConnectionGone and CgiAbandonAll
// remove from it.
std::vector<CgiRun>& Runs() {
  static std::vector<CgiRun> runs;
  return runs;
}

// The name comes in a buffer released with bfree; an empty string stands for failure, which the
// handler checks.
std::string TakeCommName() {
  char* name = websGetCgiCommName();
  if (!name) return "";
  std::string copy = name;
  bfree(name);
  return copy;
}

bool WriteFile(const std::string& path, const std::string& data) {
  // Without O_CREAT the file must already exist; O_NOFOLLOW refuses a symbolic link at that path.
  hbt::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
  if (!file.IsOpen()) return false;
  const bool written = hbt::WriteAll(file.Get(), data.data(), data.size());
  // A failing close makes the write count as failed too.
  return file.Close() && written;
}

bool ReadFile(const std::string& path, std::size_t limit, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[16384];
  bool ok = true;
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // The whole output is refused rather than cut: with a limit of 100 and 90 bytes held, a read
    // of 16 more returns false.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      ok = false;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

// Only letters, digits and '-' pass, so "X-Foo" is a name but "X_Foo" makes the whole header block
// plain text.
bool HeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

// The program's output: CGI header lines, a blank line, the body. Output
// without a header block is taken as plain text.
void AnswerFromOutput(webs_t wp, const std::string& output) {
  // Whichever blank line comes first ends the headers: in "Status: 404\r\n\r\nbody" the CRLF pair
  // is found at 11 and the body starts at 15.
  std::size_t end = output.find("\n\n");
  std::size_t crlf = output.find("\r\n\r\n");
  std::size_t bodyAt = std::string::npos;
  if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) {
    end = crlf;
    bodyAt = crlf + 4;
  } else if (end != std::string::npos) {
    bodyAt = end + 2;
  }
  int status = 200;
  std::string type;
  std::vector<std::pair<std::string, std::string>> headers;
  bool parsed = bodyAt != std::string::npos;
  if (parsed) {
    std::size_t pos = 0;
    while (pos < end) {
      std::size_t eol = output.find('\n', pos);
      // The last header line stops at the blank line, not at a newline inside the body.
      if (eol == std::string::npos || eol > end) eol = end;
      std::string line = output.substr(pos, eol - pos);
      pos = eol + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      // One malformed line sends the whole output, header lines included, as plain text with
      // status 200.
      if (colon == std::string::npos || !HeaderName(name)) {
        parsed = false;
        break;
      }
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      if (strcasecmp(name.c_str(), "Content-Type") == 0) {
        type = value;
      } else if (strcasecmp(name.c_str(), "Status") == 0) {
        // atoi reads "404 Not Found" as 404; text without a number gives 0, which becomes 500 like
        // any value outside 100 to 599.
        status = std::atoi(value.c_str());
        if (status < 100 || status > 599) status = 500;
      } else if (strcasecmp(name.c_str(), "Location") == 0) {
        headers.emplace_back("Location", value);
        // Location turns the default 200 into 302 but keeps a Status seen before it; a later
        // Status line still overrides.
        if (status == 200) status = 302;
      } else {
        headers.emplace_back(name, value);
      }
    }
  }
  wp->out.clear();
  if (parsed) {
    wp->replyType = type.empty() ? "text/html" : type;
    wp->replyHeaders = headers;
    wp->out = output.substr(bodyAt);
  } else {
    wp->replyType = "text/plain";
    wp->out = output;
  }
  websDone(wp, status);
}

// Answers 503 with the given message, 504 for a killed child, or 502 when the output cannot be
// read or passes maxCgiOutput; the caller removes the run from the list.
void Finish(CgiRun& run, const char* abandoned = nullptr) {
  if (abandoned) {
    websError(run.wp, 503, abandoned);
  } else if (run.killed) {
    websError(run.wp, 504, "The CGI program did not finish in time");
  } else {
    std::string output;
    if (ReadFile(run.stdOut, GetKit().limits.maxCgiOutput, output))
      AnswerFromOutput(run.wp, output);
    else
      websError(run.wp, 502, "The CGI program's output could not be read");
  }
  ::unlink(run.stdIn.c_str());
  ::unlink(run.stdOut.c_str());
  run.wp->suspended = false;
  MHD_resume_connection(run.wp->conn);
}

// In external-select mode a resumed connection moves only when the library
// runs before it hands out its descriptors again.
void RunDaemonOf(MHD_Connection* conn, std::vector<MHD_Daemon*>& toRun) {
  // Each daemon is collected once however many of its connections were resumed.
  const MHD_ConnectionInfo* info = MHD_get_connection_info(conn, MHD_CONNECTION_INFO_DAEMON);
  if (!info || !info->daemon) return;
  for (MHD_Daemon* d : toRun)
    if (d == info->daemon) return;
  toRun.push_back(info->daemon);
}

void Kill(CgiRun& run) {
  ::kill(-run.pid, SIGKILL);   // its process group, when it made one
  ::kill(run.pid, SIGKILL);
  // killedAt starts the five-second wait after which cleanup gives up on the child.
  run.killed = true;
  run.killedAt = Clock::now();
}

std::vector<std::string> Environment(webs_t wp, const std::string& scriptName,
                                     const std::string& pathInfo, const std::string& program) {
  // Only the server's own variables: a field named by the client (say
  // LD_PRELOAD) must never reach the environment of a program.
  std::vector<std::string> env;
  for (const sym_t& s : wp->symbols) {
    std::string name = s.name;
    // These two come from the URL below, so the request's own values are skipped rather than
    // doubled.
    if (!IsServerVariableName(name) || name == "SCRIPT_NAME" || name == "PATH_INFO") continue;
    env.push_back(name + "=" + s.value);
  }
  env.push_back("SCRIPT_NAME=" + scriptName);
  env.push_back("PATH_INFO=" + pathInfo);
  env.push_back("PATH_TRANSLATED=" + program);
  env.push_back("PATH=/usr/bin:/bin");
  return env;
}

}  // namespace

// No answer is sent and the connection is not resumed; the run leaves the list so cleanup never
// touches this wp again.
void CgiConnectionGone(webs_t wp) {
  auto& runs = Runs();
  for (auto it = runs.begin(); it != runs.end(); ++it) {
    if (it->wp != wp) continue;
    Kill(*it);
    websCheckCgiProc(it->pid);
    ::unlink(it->stdIn.c_str());
    ::unlink(it->stdOut.c_str());
    runs.erase(it);
    return;
  }
}

void CgiAbandonAll() {
  auto& runs = Runs();
  for (CgiRun& run : runs) {
    Kill(run);
    // Waits up to 100 times 10 ms for each child to be reported gone before answering.
    for (int i = 0; i < 100 && websCheckCgiProc(run.pid); ++i) usleep(10000);
    Finish(run, "The server is closing");
  }
  // Finish leaves the list alone, so it is emptied after every run is answered.
  runs.clear();
}

}  // namespace webkit

using namespace webkit;

int websCgiHandler(webs_t wp, char_t* urlPrefix, char_t*, int, char_t*, char_t* path, char_t*) {
  std::string prefix = urlPrefix;
  // For prefix "/cgi-bin" and path "/cgi-bin/stat/x", rest is "/stat/x".
  std::string rest = std::string(path).substr(prefix.size());
  if (rest.size() < 2 || rest[0] != '/') {
    websError(wp, 404, "Cannot open URL");
    return 1;
  }
  std::size_t slash = rest.find('/', 1);
  // Here name is "stat" and path info "/x"; with no second slash the path info is empty.
  std::string name = rest.substr(1, slash == std::string::npos ? slash : slash - 1);
  std::string pathInfo = slash == std::string::npos ? "" : rest.substr(slash);
  const websLimits& limits = GetKit().limits;
  // The limit is checked before any file is made or program looked up.
  if (Runs().size() >= limits.maxCgiRuns) {
    websError(wp, 503, "Too many CGI programs running");
    return 1;
  }
  std::string program;
  struct stat st;
  // The program must lie inside the web directory, be a regular file and be executable.
  if (!ResolveWebFile("/cgi-bin/" + name, program, st) || !S_ISREG(st.st_mode) ||
      ::access(program.c_str(), X_OK) != 0) {
    websError(wp, 404, "Cannot open URL");
    return 1;
  }

  CgiRun run;
  run.wp = wp;
  run.program = program;
  run.stdIn = TakeCommName();
  run.stdOut = TakeCommName();
  run.started = Clock::now();
  // Whichever file names were obtained are removed again on failure.
  if (run.stdIn.empty() || run.stdOut.empty() || !WriteFile(run.stdIn, wp->body)) {
    if (!run.stdIn.empty()) ::unlink(run.stdIn.c_str());
    if (!run.stdOut.empty()) ::unlink(run.stdOut.c_str());
    Error("CGI %s: cannot prepare its files", name.c_str());
    websError(wp, 500, "CGI program could not be started");
    return 1;
  }
  std::vector<std::string> env = Environment(wp, prefix + "/" + name, pathInfo, program);
  std::vector<char*> envp;
  // envp points into the strings of env, which must outlive the launch.
  for (auto& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {&argv0[0], nullptr};
  run.pid = websLaunchCgiProc(&program[0], argv, envp.data(), &run.stdIn[0], &run.stdOut[0]);
  if (run.pid <= 0) {
    ::unlink(run.stdIn.c_str());
    ::unlink(run.stdOut.c_str());
    Error("CGI %s: launch failed", name.c_str());
    websError(wp, 500, "CGI program could not be started");
    return 1;
  }
  Runs().push_back(run);
  // The request now waits until websCgiCleanup or CgiConnectionGone ends the run.
  wp->suspended = true;
  return 1;
}

void websCgiCleanup() {
  auto& runs = Runs();
  const websLimits& limits = GetKit().limits;
  auto now = Clock::now();
  std::vector<MHD_Daemon*> toRun;
  for (auto it = runs.begin(); it != runs.end();) {
    // The killed flag makes the time limit fire at most once for each run.
    if (!it->killed && now - it->started > std::chrono::seconds(limits.cgiTimeoutSec)) {
      Error("CGI %s ran longer than %u s and was killed", it->program.c_str(),
            limits.cgiTimeoutSec);
      Kill(*it);
    }
    bool running = websCheckCgiProc(it->pid) != 0;
    // A killed child that the host's check never reports is given up on.
    if (running && !(it->killed && now - it->killedAt > std::chrono::seconds(5))) {
      ++it;
      continue;
    }
    MHD_Connection* conn = it->wp->conn;
    Finish(*it);
    RunDaemonOf(conn, toRun);
    // erase hands back the next run, so the loop does not advance again.
    it = runs.erase(it);
  }
  // After the loop: running the library may start new CGI runs.
  for (MHD_Daemon* d : toRun) RunResumed(d);
}
