#include "ChildCommands.h"

#include "ActionFailure.h"
#include "HBT.h"
#include "Unix/Process.h"

namespace {

std::string FailureText(const std::string& command) {
  return "Failed hbt::Excecute(" + command + ")\n";
}

}  // namespace

bool BroadcastToTerminals(CEventServices& services, const std::string& text) {
  std::string program = services.GetBroadcastProgram();
  hbt::SProcessOptions options;
  options.Program = program;
  options.Arguments = {program};
  options.Input = text;
  options.TimeLimitMs = services.GetCommandTimeLimitMs();
  hbt::SProcessResult result = hbt::RunProcess(options);
  if (result.Succeeded()) return true;
  if (result.Outcome == hbt::poStatusUnknown) {
    // It ran and ended, and nothing says it failed (reaped elsewhere, as
    // when SIGCHLD is ignored).
    hbt::CDebug::Trace(hbt::levelWarn, "Broadcast through %s: %s\n", program.c_str(),
                       hbt::DescribeProcessResult(result).c_str());
    return false;
  }
  // A broadcast that did not reach the terminals must not pass for one
  // that did: users rely on it to hear of the coming shutdown.
  hbt::CDebug::Trace(hbt::levelError, "Broadcast through %s: %s\n", program.c_str(),
                     hbt::DescribeProcessResult(result).c_str());
  ReportActionFailure(FailureText(program));
  return false;
}

bool RunShellCommand(CEventServices& services, const std::string& commandLine) {
  hbt::SProcessOptions options = hbt::ShellCommandOptions(commandLine);
  options.TimeLimitMs = services.GetCommandTimeLimitMs();
  hbt::SProcessResult result = hbt::RunProcess(options);
  std::string outcome = hbt::DescribeProcessResult(result);
  // How it ended is its own business, unless nobody can tell.
  const hbt::TraceLevel level =
      result.Outcome == hbt::poStatusUnknown ? hbt::levelWarn : hbt::levelInfo;
  hbt::CDebug::Trace(level, "System command [%s]: %s\n", commandLine.c_str(), outcome.c_str());
  if (result.Outcome == hbt::poFailed || result.Outcome == hbt::poTimedOut) {
    ReportActionFailure(FailureText(commandLine));
    return false;
  }
  return result.Succeeded();
}
