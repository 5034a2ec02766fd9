// Time limits for the mail tests' clients.
//
// A dialogue that must succeed gets roomy limits: on a loaded machine the
// scripted server's thread can be held back for a second or more, and a
// test that then reports a time-out names a fault that is not there. Only a
// test that waits for a time-out on purpose takes the short limits, so that
// it stays quick; what it checks is that the dialogue ends, not how fast.
#ifndef QUELLOR_TESTS_UNIT_MAIL_SMTPTESTLIMITS_H
#define QUELLOR_TESTS_UNIT_MAIL_SMTPTESTLIMITS_H

#include <chrono>

#include "SmtpClient.h"

namespace mail_test {

inline CSmtpClient::Limits RoomyLimits() {
  using namespace std::chrono_literals;
  CSmtpClient::Limits limits;
  limits.Connect = 10s;
  limits.Reply = 10s;
  limits.Dialogue = 30s;
  return limits;
}

inline CSmtpClient::Limits ShortLimits() {
  using namespace std::chrono_literals;
  CSmtpClient::Limits limits;
  limits.Connect = 2s;
  limits.Reply = 2s;
  limits.Dialogue = 6s;
  return limits;
}

}  // namespace mail_test

#endif
