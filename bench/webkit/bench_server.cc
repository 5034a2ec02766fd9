// Serves a small .asp page through the web layer on 127.0.0.1, driven by
// the same pump a daemon's main loop runs, until SIGTERM/SIGINT or the
// given number of seconds has passed. The same page under /Admin/ needs a
// Basic login as user "bench", password "bench-pass" (a SHA-512 crypt hash,
// as the daemon stores it).
//
//   webkit_bench_server <web dir> <port> [seconds]
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "webkit.h"

namespace {

volatile std::sig_atomic_t stop = 0;
void OnSignal(int) { stop = 1; }

int PrintCounter(int, webs_t wp, int argc, char_t** argv) {
  static unsigned long served = 0;
  websWrite(wp, "<p>request %lu for ", ++served);
  websWriteText(wp, argc > 0 ? argv[0] : "");
  websWrite(wp, "</p>\n");
  return 0;
}

int GetValue(int eid, webs_t, int argc, char_t** argv) {
  ejSetResult(eid, argc > 0 ? argv[0] : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <web dir> <port> [seconds]\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  int port = std::atoi(argv[2]);
  int seconds = argc > 3 ? std::atoi(argv[3]) : 60;
  mkdir(dir.c_str(), 0755);
  const char* page =
      "<html><head><title>Status</title></head><body>\n"
         "<h1>Status</h1>\n"
         "<% PrintCounter(\"bench\"); %>\n"
         "<p>Level: <% write(GetValue(\"100\")); %> %</p>\n"
         "<p>Load: <% write(GetValue(\"42\")); %> %</p>\n"
         "</body></html>\n";
  std::ofstream(dir + "/index.asp") << page;
  mkdir((dir + "/Admin").c_str(), 0755);
  std::ofstream(dir + "/Admin/index.asp") << page;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  bopen(nullptr, 65536, B_USE_MALLOC);
  socketOpen();
  umOpen();
  if (umAddGroup("Admin", PRIV_READ | PRIV_ADMIN, AM_BASIC, 0, 0) != 0 ||
      umAddUser("bench", "bench-pass", "Admin", 0, 0) != 0 ||
      umAddAccessLimit("/Admin/", AM_BASIC, 0, "Admin") != 0) {
    std::fprintf(stderr, "cannot set up the bench user\n");
    return 1;
  }
  websSetDefaultDir(dir.c_str());
  websSetDefaultPage("index.asp");
  websSetBindAddress("127.0.0.1");
  websLimits limits;
  limits.maxConnections = 128;
  limits.maxConnectionsPerIp = 128;
  websSetLimits(limits);
  if (websOpenServer(port, 0) != 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  websUrlHandlerDefine("", nullptr, 0, websSecurityHandler, WEBS_HANDLER_FIRST);
  websUrlHandlerDefine("", nullptr, 0, websDefaultHandler, WEBS_HANDLER_LAST);
  websAspDefine("PrintCounter", PrintCounter);
  websAspDefine("GetValue", GetValue);
  std::printf("listening on 127.0.0.1:%d\n", websGetPort());
  std::fflush(stdout);

  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!stop && std::chrono::steady_clock::now() < end) {
    if (socketReady(-1) || socketSelect(-1, 500)) socketProcess(-1);
    emfSchedProcess();
    websCgiCleanup();
  }
  websCloseServer();
  umClose();
  socketClose();
  bclose();
  return 0;
}
