// Message texts for CQLRException in tests that run without the
// application object: "messages" from the build's program directory.
#ifndef QUELLOR_TESTS_UNIT_APP_MESSAGEHOST_H
#define QUELLOR_TESTS_UNIT_APP_MESSAGEHOST_H

#include <memory>
#include <string>

#include "QLRException.h"
#include "support/DaemonLauncher.h"

class MessageHost : public CQLRExceptionHost {
 public:
  MessageHost() : m_base(quellor::test::BinDir() + "/") { CQLRException::SetHost(this); }
  ~MessageHost() override { CQLRException::SetHost(nullptr); }
  const char* GetBaseDir() const override { return m_base.c_str(); }
  void SetLastErrorStr(const char* text) override { m_last = text != nullptr ? text : ""; }

 private:
  std::string m_base;
  std::string m_last;
};

// The text of a thrown service error, which is deleted.
inline std::string TextOf(CQLRException* raw) {
  std::unique_ptr<CQLRException> error(raw);
  hbt::tstring text;
  error->GetText(text);
  return error->GetPrefix() + text;
}

// Runs the statement and gives the text of the CQLRException it throws, or
// "<nothing thrown>".
#define THROWN_TEXT(statement)             \
  ([&]() -> std::string {                  \
    try {                                  \
      statement;                           \
    } catch (CQLRException * e) {          \
      return TextOf(e);                    \
    }                                      \
    return std::string("<nothing thrown>"); \
  }())

#endif
