/*
 * Emulates a serial device on the master side of a pseudo-terminal, served by one background
 * thread. The constructor creates a temporary directory, a PtyPair and a symbolic link to its
 * slave end, then starts Run. Each pass of Run lets Poll read pending bytes and the current
 * termios under m_ptyMutex, records any line change under m_mutex, has Deliver append to Received
 * and call handlers, and sends scheduled writes whose time has come. m_ptyMutex guards the pty;
 * m_mutex guards handlers, received bytes, pending writes and the silent flag. Handlers and writes
 * run with neither lock held.
 */
#include "support/FakeDevice.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace quellor {
namespace test {

namespace {

// How long the device thread waits for bytes before it looks at the line
// settings and the scheduled writes again.
const int kPollMs = 5;
// The total time one WriteAll may spend waiting for room, not a per-write limit.
const std::chrono::milliseconds kWriteLimit(1000);

unsigned DataBits(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    // CS8 falls into the default.
    default: return 8;
  }
}

// Writes all bytes to a non-blocking descriptor, waiting at most the limit
// in all for room.
bool WriteAll(int fd, const std::string& bytes) {
  const auto deadline = std::chrono::steady_clock::now() + kWriteLimit;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    // An interrupted write is simply retried, without using up any waiting time.
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd request = {fd, POLLOUT, 0};
    // The poll result is not checked: the loop retries the write and recomputes the time left, so
    // an error there ends at the deadline.
    poll(&request, 1, static_cast<int>(left.count()));
  }
  return true;
}

}  // namespace

bool LineState::operator==(const LineState& other) const {
  return baud == other.baud && dataBits == other.dataBits && parity == other.parity &&
         oddParity == other.oddParity && twoStopBits == other.twoStopBits;
}

LineState LineStateOf(const termios& attributes) {
  LineState line;
  line.baud = BaudFromSpeed(cfgetospeed(&attributes));
  line.dataBits = DataBits(attributes.c_cflag);
  line.parity = (attributes.c_cflag & PARENB) != 0;
  // PARODD without PARENB still gives oddParity false, so such a line compares equal to one with
  // no parity.
  line.oddParity = line.parity && (attributes.c_cflag & PARODD) != 0;
  line.twoStopBits = (attributes.c_cflag & CSTOPB) != 0;
  return line;
}

FakeDevice::FakeDevice() {
  char pattern[] = "/tmp/quellor-line-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  m_directory = pattern;
  m_path = m_directory + "/tty";
  // On failure the link and directory are removed (missing ones included) before rethrowing, so
  // nothing stays in /tmp.
  try {
    m_pty = std::make_unique<PtyPair>();
    PointPathAt(m_pty->SlavePath());
  } catch (...) {
    unlink(m_path.c_str());
    rmdir(m_directory.c_str());
    throw;
  }
  // Seeded from the pty so that the first pass of Run reports no change the code under test did
  // not make.
  m_line = LineStateOf(m_pty->Attributes());
  // The thread starts last, once every member it reads is set.
  m_thread = std::thread(&FakeDevice::Run, this);
}

FakeDevice::~FakeDevice() {
  m_stop = true;
  // The thread checks m_stop once per pass, so the join waits at most for the current poll,
  // handlers and writes.
  m_thread.join();
  {
    std::lock_guard<std::mutex> lock(m_ptyMutex);
    m_pty.reset();
  }
  unlink(m_path.c_str());
  rmdir(m_directory.c_str());
}

std::string FakeDevice::SlavePath() const {
  std::lock_guard<std::mutex> lock(m_ptyMutex);
  return m_pty ? m_pty->SlavePath() : std::string();
}

int FakeDevice::SlaveDescriptor() const {
  std::lock_guard<std::mutex> lock(m_ptyMutex);
  return m_pty ? m_pty->Slave() : -1;
}

void FakeDevice::OnReceive(ReceiveHandler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onReceive = std::move(handler);
}

void FakeDevice::OnLineChange(LineHandler handler) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_onLineChange = std::move(handler);
}

bool FakeDevice::Write(const std::string& bytes) {
  // The silent flag is checked before the pty lock is taken, so the two mutexes are never held
  // together here.
  if (IsSilent()) return false;
  std::lock_guard<std::mutex> lock(m_ptyMutex);
  if (!m_pty || m_pty->Master() < 0) return false;
  return WriteAll(m_pty->Master(), bytes);
}

void FakeDevice::WriteAfter(std::chrono::milliseconds delay, std::string bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Placed after every write due no later, so a script of hundreds of
  // writes costs the device thread no sorting while it should be answering.
  const auto due = std::chrono::steady_clock::now() + delay;
  // m_pending stays sorted by due time, with equal times in call order; SendDueWrites depends on
  // this to take only a prefix.
  const auto place = std::upper_bound(
      m_pending.begin(), m_pending.end(), due,
      [](std::chrono::steady_clock::time_point at, const PendingWrite& w) { return at < w.due; });
  m_pending.insert(place, {due, std::move(bytes)});
}

void FakeDevice::SetSilent(bool silent) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_silent = silent;
}

bool FakeDevice::IsSilent() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_silent;
}

LineState FakeDevice::Line() const {
  std::lock_guard<std::mutex> lock(m_ptyMutex);
  // A closed line reports the default LineState, with baud 0.
  if (!m_pty || m_pty->Master() < 0) return LineState();
  return LineStateOf(m_pty->Attributes());
}

std::string FakeDevice::Received() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_received;
}

void FakeDevice::ClearReceived() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_received.clear();
}

bool FakeDevice::WaitForReceived(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  // Deliver's notify_all wakes this wait; the predicate filters out spurious wakeups and is the
  // return value.
  return m_receivedChanged.wait_for(lock, timeout,
                                    [&] { return m_received.size() >= count; });
}

void FakeDevice::CloseMaster() {
  std::lock_guard<std::mutex> lock(m_ptyMutex);
  // With the pair dropped under the lock, the thread's next Poll finds no pty and idles.
  m_pty.reset();
  unlink(m_path.c_str());
}

void FakeDevice::ReopenMaster() {
  std::lock_guard<std::mutex> lock(m_ptyMutex);
  // The path is repointed before the swap; if PointPathAt throws, the fresh pair is discarded and
  // m_pty is left as it was.
  auto fresh = std::make_unique<PtyPair>();
  PointPathAt(fresh->SlavePath());
  m_pty = std::move(fresh);
}

bool FakeDevice::IsMasterOpen() const {
  std::lock_guard<std::mutex> lock(m_ptyMutex);
  return m_pty && m_pty->Master() >= 0;
}

void FakeDevice::PointPathAt(const std::string& target) {
  // A new link renamed over the old one, so the path never goes missing
  // while a line is plugged in.
  const std::string staging = m_path + ".new";
  // A leftover staging link would make symlink fail with EEXIST.
  unlink(staging.c_str());
  // rename replaces the link atomically, so readers always see either the old target or the new
  // one.
  if (symlink(target.c_str(), staging.c_str()) != 0 ||
      rename(staging.c_str(), m_path.c_str()) != 0) {
    throw std::system_error(errno, std::generic_category(), "symlink " + m_path);
  }
}

bool FakeDevice::Poll(std::string& chunk, LineState& line, bool& lineKnown) {
  std::lock_guard<std::mutex> lock(m_ptyMutex);
  lineKnown = false;
  // With no open master Poll reports false, and Run sleeps rather than spinning.
  if (!m_pty || m_pty->Master() < 0) return false;
  const int master = m_pty->Master();
  pollfd request = {master, POLLIN, 0};
  // This wait of up to kPollMs paces the device thread.
  if (poll(&request, 1, kPollMs) > 0 && (request.revents & POLLIN) != 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(master, buffer, sizeof(buffer));
      if (got <= 0) break;
      chunk.append(buffer, static_cast<std::size_t>(got));
    }
  }
  termios attributes;
  // tcgetattr on the master reports the settings the code under test put on the slave end.
  if (tcgetattr(master, &attributes) == 0) {
    line = LineStateOf(attributes);
    lineKnown = true;
  }
  return true;
}

void FakeDevice::Run() {
  while (!m_stop) {
    std::string chunk;
    LineState line;
    bool lineKnown = false;
    // Poll's own poll already waits; this sleep only covers a closed line.
    if (!Poll(chunk, line, lineKnown)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    bool lineChanged = false;
    if (lineKnown) {
      std::lock_guard<std::mutex> lock(m_mutex);
      lineChanged = line != m_line;
      m_line = line;
    }
    Deliver(chunk, line, lineChanged);
    SendDueWrites();
  }
}

void FakeDevice::Deliver(const std::string& chunk, const LineState& line, bool lineChanged) {
  ReceiveHandler onReceive;
  LineHandler onLineChange;
  bool silent = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!chunk.empty()) {
      // Bytes are recorded even while silent.
      m_received += chunk;
      m_receivedChanged.notify_all();
    }
    silent = m_silent;
    onReceive = m_onReceive;
    onLineChange = m_onLineChange;
  }
  // A line change seen while silent has already been stored in m_line, so it is never reported
  // later.
  if (silent) return;
  if (lineChanged && onLineChange) onLineChange(*this, line);
  if (!chunk.empty() && onReceive) onReceive(*this, chunk, line);
}

void FakeDevice::SendDueWrites() {
  std::vector<PendingWrite> due;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // Because the list is sorted, everything before the first later entry is due: for entries at
    // t+0, t+5 and t+20 with now at t+7, the first two are sent.
    auto firstLater = std::find_if(m_pending.begin(), m_pending.end(),
                                   [&](const PendingWrite& w) { return w.due > now; });
    due.assign(std::make_move_iterator(m_pending.begin()), std::make_move_iterator(firstLater));
    m_pending.erase(m_pending.begin(), firstLater);
  }
  // Writes run outside m_mutex, so a handler can schedule more; one that Write refuses (silent,
  // closed or timed out) is dropped, not retried.
  for (const PendingWrite& write : due) Write(write.bytes);
}

}  // namespace test
}  // namespace quellor
