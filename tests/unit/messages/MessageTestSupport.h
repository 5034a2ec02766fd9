// Shared pieces of the message tests: a scratch directory, a stand-in for
// the application that reporting talks to, and a capture of syslog.
#ifndef QUELLOR_TESTS_UNIT_MESSAGES_MESSAGETESTSUPPORT_H
#define QUELLOR_TESTS_UNIT_MESSAGES_MESSAGETESTSUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "HBT.h"
#include "MessageCompiler.h"
#include "QLRException.h"
#include "support/FileText.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"

using quellor::test::ReadFile;
using quellor::test::TraceCapture;
using quellor::test::WriteFile;

// A scratch directory named as the application names its base directory.
class ScratchDir : public quellor::test::ScratchDir {
 public:
  ScratchDir() : quellor::test::ScratchDir("quellor-msg") {}

  // With the trailing "/", as the application gives its base directory.
  std::string Dir() const { return Path() + "/"; }
};

// The application side: where "messages" lies and the last error text.
class TestHost : public CQLRExceptionHost {
 public:
  explicit TestHost(std::string baseDir) : m_baseDir(std::move(baseDir)) {
    CQLRException::SetHost(this);
  }
  ~TestHost() override { CQLRException::SetHost(nullptr); }

  const char* GetBaseDir() const override { return m_baseDir.c_str(); }
  void SetLastErrorStr(const char* text) override {
    m_lastError = text != nullptr ? text : "";
    ++m_lastErrorCalls;
  }

  std::string m_lastError;
  int m_lastErrorCalls = 0;

 private:
  std::string m_baseDir;
};

struct SyslogLine {
  int priority;
  std::string text;
};

class SyslogCapture {
 public:
  SyslogCapture() {
    CQLRException::SetSyslogWriter(
        [this](int priority, const char* line) { m_lines.push_back(SyslogLine{priority, line}); });
  }
  ~SyslogCapture() { CQLRException::SetSyslogWriter(nullptr); }
  SyslogCapture(const SyslogCapture&) = delete;
  SyslogCapture& operator=(const SyslogCapture&) = delete;

  std::vector<SyslogLine> m_lines;
};

// The binary table of a message source, compiled by the project's compiler.
inline std::string CompileMessages(const std::string& source) {
  qlrmc::MessageTexts texts;
  std::string table, error;
  if (!qlrmc::ParseMessageSource(source, "", &texts, &error) ||
      !qlrmc::BuildMessageTable(texts, &table, &error)) {
    return "compile error: " + error;
  }
  return table;
}

inline std::string TextOf(CQLRException& error) {
  hbt::tstring text;
  error.GetText(text);
  return text;
}

#endif
