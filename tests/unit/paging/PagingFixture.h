// What the paging tests share: short pauses for the modem dialogue, a
// service stand-in, a catcher for the reports shown to users, and the
// trace.
#ifndef QUELLOR_TESTS_UNIT_PAGING_PAGINGFIXTURE_H
#define QUELLOR_TESTS_UNIT_PAGING_PAGINGFIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "PagingDialString.h"
#include "SimulatedModem.h"
#include "UPSActionPaging.h"
#include "support/ScratchDir.h"
#include "support/TraceCapture.h"
#include "unit/events/EventFakes.h"

namespace paging_test {

// How long the modem may take to read commands already sent: a bound for a
// hang, as a loaded machine may hold the modem's thread up for seconds.
const std::chrono::seconds kCommandsRead(60);

// The dialogue's shape with shorter pauses: "ATDT555,911\r" gets
// 200 x 4 + 10 x 11 = 910 ms.
inline SPagingTimes FastTimes() {
  SPagingTimes times;
  times.CommandPauseMs = 5;
  times.ResponseWaitMs = 100;
  times.CommaMs = 200;
  times.CharacterMs = 10;
  return times;
}

class PagingTest : public ::testing::Test {
 protected:
  CUPSActionPaging::Settings Pagers(std::vector<std::string> numbers,
                                    const std::string& add = "911",
                                    const std::string& remove = "0") {
    CUPSActionPaging::Settings settings;
    settings.Port = modem.Path();
    settings.MessageAdd = add;
    settings.MessageRemove = remove;
    for (std::size_t i = 0; i < numbers.size() && i < settings.PagerNumbers.size(); ++i) {
      settings.PagerNumbers[i] = numbers[i];
    }
    return settings;
  }
  std::string Trace() const { return trace.Text(); }

  quellor::test::ScratchDir dir{"paging"};
  quellor::test::TraceCapture trace{dir.File("trace.log")};
  events_test::FakeServices services;
  events_test::ReportCatcher reports;
  SimulatedModem modem;
};

}  // namespace paging_test

#endif
