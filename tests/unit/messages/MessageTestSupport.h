// Shared pieces of the message tests: a scratch directory, a stand-in for
// the application that reporting talks to, and captures of trace and syslog.
#ifndef QUELLOR_TESTS_UNIT_MESSAGES_MESSAGETESTSUPPORT_H
#define QUELLOR_TESTS_UNIT_MESSAGES_MESSAGETESTSUPPORT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HBT.h"
#include "MessageCompiler.h"
#include "QLRException.h"

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/quellor-msg-XXXXXX";
    m_path = ::mkdtemp(pattern);
  }
  ~ScratchDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // With the trailing "/", as the application gives its base directory.
  std::string Dir() const { return m_path + "/"; }
  std::string File(const std::string& name) const { return Dir() + name; }

 private:
  std::string m_path;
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

class TraceCapture {
 public:
  explicit TraceCapture(const std::string& path, hbt::TraceLevel level = hbt::levelInfo)
      : m_path(path) {
    hbt::CDebug::SetTraceLevel(level);
    hbt::CDebug::SetDefaultOutput(std::fopen(path.c_str(), "w"));
  }
  ~TraceCapture() {
    hbt::CDebug::SetDefaultOutput(stderr);
    hbt::CDebug::SetTraceLevel(hbt::levelInfo);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string Text() const { return ReadFile(m_path); }

 private:
  std::string m_path;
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
