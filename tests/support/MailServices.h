// What the e-mail action reaches around itself in tests: services that name
// the SMTP host (127.0.0.1 unless changed) and count how often it is asked,
// and a host that keeps every report shown to users while it lives.
// Header-only: the mail tests link the event actions, the other tests not.
#ifndef QUELLOR_TESTS_SUPPORT_MAILSERVICES_H
#define QUELLOR_TESTS_SUPPORT_MAILSERVICES_H

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "EventServices.h"
#include "QLRException.h"

namespace quellor {
namespace test {

class MailServices : public CEventServices {
 public:
  hbt::CAbstractDeviceObject* GetDevice() override { return nullptr; }
  void ShutdownOS() override {}
  bool AppendEvent(std::list<std::string>&) override { return true; }
  std::string GetSMTPAddress() override {
    ++addressReads;
    return smtpAddress;
  }
  std::string GetBroadcastProgram() override { return "/bin/true"; }
  unsigned GetCommandTimeLimitMs() override { return 1000; }

  std::string smtpAddress = "127.0.0.1";
  int addressReads = 0;
};

// baseDir is where the "messages" file is looked for (with its trailing
// slash); a directory without one gives the bare codes.
class MailReports : public CQLRExceptionHost {
 public:
  explicit MailReports(std::string baseDir) : m_baseDir(std::move(baseDir)) {
    CQLRException::SetHost(this);
  }
  ~MailReports() override { CQLRException::SetHost(nullptr); }
  MailReports(const MailReports&) = delete;
  MailReports& operator=(const MailReports&) = delete;
  const char* GetBaseDir() const override { return m_baseDir.c_str(); }
  void SetLastErrorStr(const char* text) override { texts.push_back(text ? text : ""); }

  std::vector<std::string> texts;

 private:
  std::string m_baseDir;
};

}  // namespace test
}  // namespace quellor

#endif
