// Requests held while their client's address waits after failed logins:
// suspended in the library, resumed once the login throttle lets the
// address try again, and then checked like any other (a request resumed
// together with others from the same address may be held anew when one of
// them fails first). The loop never sleeps for them; it only makes sure its
// select ends when the first of them falls due.
#include <microhttpd.h>

#include <algorithm>
#include <vector>

#include "Internal.h"
#include "LoginThrottle.h"

namespace webkit {
namespace {

// Each released request checks a password: a run releases this many at
// most, so that its time stays short however many fall due together.
constexpr std::size_t kMaxReleasesPerRun = 16;

std::vector<webs_t>& HeldRequests() {
  static std::vector<webs_t> held;
  return held;
}

}  // namespace

void HoldLogin(webs_t wp) {
  HeldRequests().push_back(wp);
  wp->suspended = true;
  socketWakeAfter(static_cast<int>(wp->loginWaitMs));
}

bool LoginReleaseDue() {
  LoginThrottle& throttle = LoginThrottle::Shared();
  for (webs_t wp : HeldRequests())
    if (throttle.WaitMs(wp->clientAddress) == 0) return true;
  return false;
}

void ReleaseDueLogins(bool closing) {
  auto& held = HeldRequests();
  if (held.empty()) return;
  LoginThrottle& throttle = LoginThrottle::Shared();
  std::vector<webs_t> due;
  for (auto it = held.begin(); it != held.end();) {
    const std::uint32_t wait = throttle.WaitMs((*it)->clientAddress);
    if (!closing && wait == 0 && due.size() >= kMaxReleasesPerRun) {
      ++it;   // due still: the host's next select does not wait for it
    } else if (closing || wait == 0) {
      due.push_back(*it);
      it = held.erase(it);
    } else {
      socketWakeAfter(static_cast<int>(wait));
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
  for (MHD_Daemon* d : toRun) RunResumed(d);
}

bool LoginHoldGiveWay(MHD_Connection* conn) {
  auto& held = HeldRequests();
  auto it = std::find_if(held.begin(), held.end(), [&](webs_t wp) { return wp->conn == conn; });
  if (it == held.end()) return false;
  webs_t wp = *it;
  held.erase(it);
  wp->suspended = false;
  wp->gaveWay = true;
  MHD_resume_connection(conn);
  return true;
}

void LoginHoldGone(webs_t wp) {
  auto& held = HeldRequests();
  held.erase(std::remove(held.begin(), held.end(), wp), held.end());
}

}  // namespace webkit
