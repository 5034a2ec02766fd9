// Program entry of the Quellor daemon.
#include <cstdlib>
#include <memory>

#include "CommandLine.h"
#include "QuellorApp.h"

int main(int argc, char** argv) {
  // In daemon mode nothing is traced until a trace file is opened: the
  // standard files are about to point at /dev/null. Until the settings say
  // whether a trace is wanted, only what the user must see is written.
  bool console = !HasDaemonWord(argc, argv);
  hbt::CDebug::SetTraceLevel(hbt::levelWarn);
  hbt::CDebug::SetConsoleOutput(console);
  if (!console) hbt::CDebug::SetDefaultOutput(nullptr);

  int status = EXIT_SUCCESS;
  try {
    auto app = std::make_unique<CQuellorApp>(argc, argv);
    app->Run();
    if (!app->GetStartupError().empty()) status = EXIT_FAILURE;
  } catch (...) {
    hbt::CDebug::Trace(hbt::levelError, "Quellor ended on an unexpected exception\n");
    status = EXIT_FAILURE;
  }
  // Whatever the trace's budgets left out in windows still open is told
  // before the process goes.
  hbt::CDebug::ReportAllLeftOut();
  return status;
}
