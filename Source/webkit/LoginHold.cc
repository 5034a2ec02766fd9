// Requests held while their client's address waits after failed logins:
// suspended in the library, resumed once the wait has passed, and then
// checked like any other. The loop never sleeps for them; it only makes
// sure its select ends when the first of them falls due.
#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "Internal.h"

namespace webkit {
namespace {

using Clock = std::chrono::steady_clock;

struct Held {
  webs_t wp;
  Clock::time_point due;
};

std::vector<Held>& HeldRequests() {
  static std::vector<Held> held;
  return held;
}

}  // namespace

void HoldLogin(webs_t wp) {
  const unsigned waitMs = wp->loginWaitMs;
  HeldRequests().push_back({wp, Clock::now() + std::chrono::milliseconds(waitMs)});
  wp->suspended = true;
  socketWakeAfter(static_cast<int>(waitMs));
}

bool LoginReleaseDue() {
  const Clock::time_point now = Clock::now();
  for (const Held& h : HeldRequests())
    if (h.due <= now) return true;
  return false;
}

void ReleaseDueLogins(bool closing) {
  auto& held = HeldRequests();
  if (held.empty()) return;
  const Clock::time_point now = Clock::now();
  std::vector<webs_t> due;
  for (auto it = held.begin(); it != held.end();) {
    if (closing || it->due <= now) {
      due.push_back(it->wp);
      it = held.erase(it);
    } else {
      ++it;
    }
  }
  // Running the library may hold requests again: only after the list is
  // settled.
  std::vector<MHD_Daemon*> toRun;
  for (webs_t wp : due) {
    wp->suspended = false;
    wp->closing = closing;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(wp->conn, MHD_CONNECTION_INFO_DAEMON);
    MHD_resume_connection(wp->conn);
    // In external-select mode a resumed connection moves only when the
    // library runs before it hands out its descriptors again.
    if (info && info->daemon && std::find(toRun.begin(), toRun.end(), info->daemon) == toRun.end())
      toRun.push_back(info->daemon);
  }
  for (MHD_Daemon* d : toRun) MHD_run(d);
  // Those still held wake the next select when they fall due.
  for (const Held& h : held) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(h.due - now).count();
    socketWakeAfter(static_cast<int>(std::max<long long>(left, 0)));
  }
}

void LoginHoldGone(webs_t wp) {
  auto& held = HeldRequests();
  held.erase(std::remove_if(held.begin(), held.end(), [wp](const Held& h) { return h.wp == wp; }),
             held.end());
}

}  // namespace webkit
