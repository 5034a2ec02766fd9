// Catches what the codec reports through CQLRException: a message file
// whose one text shows the arguments plainly, and a host that keeps the
// last error text.
#ifndef TESTS_UNIT_APICODEC_REPORTCAPTURE_H
#define TESTS_UNIT_APICODEC_REPORTCAPTURE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "MessageCompiler.h"
#include "QLRException.h"

class ReportCapture : public CQLRExceptionHost {
 public:
  // The text of code 0xc002001c becomes "%1|%2|%3".
  ReportCapture() {
    char pattern[] = "/tmp/apicodec.XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) std::abort();
    m_Dir = std::string(dir) + "/";
    qlrmc::MessageTexts texts;
    texts[0xc002001cu] = "%1|%2|%3\r\n";
    std::string table, error;
    if (!qlrmc::BuildMessageTable(texts, &table, &error)) std::abort();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen((m_Dir + "messages").c_str(), "wb"),
                                               &std::fclose);
    if (!file || std::fwrite(table.data(), 1, table.size(), file.get()) != table.size()) {
      std::abort();
    }
    CQLRException::SetLog(false);
    CQLRException::SetHost(this);
  }
  ~ReportCapture() override {
    CQLRException::SetHost(nullptr);
    std::remove((m_Dir + "messages").c_str());
    ::rmdir(m_Dir.c_str());
  }

  const char* GetBaseDir() const override { return m_Dir.c_str(); }
  void SetLastErrorStr(const char* text) override { m_LastError = text ? text : ""; }

  const std::string& LastError() const { return m_LastError; }

  // The text an exception carries, as the message file fills it in.
  static std::string TextOf(CQLRException& exception) {
    hbt::tstring text;
    exception.GetText(text);
    return text;
  }

 private:
  std::string m_Dir;
  std::string m_LastError;
};

#endif
