// Reading a Q1 reply off a link whose reader is held up: a daemon that a
// loaded machine keeps from running past the silence a reply may keep
// still takes the reply that came meanwhile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "AbstractCommunications.h"
#include "HBT.h"
#include "Q1Link.h"

namespace {

using hbt::UINT;

// The reply arrives while the reader is held up in its wait: the wait
// comes back later than asked, with nothing, and the bytes are waiting.
class HeldUpLink : public hbt::CAbstractCommunicationsObject {
 public:
  explicit HeldUpLink(std::string reply) : m_Reply(std::move(reply)) {}
  bool IsOpen() const override { return true; }
  bool HasInput() const override { return m_Arrived && !m_Taken; }
  void Open() override {}
  void Close() override {}
  using hbt::CAbstractCommunicationsObject::Read;
  UINT Read(void* buffer, UINT size) override {
    if (!HasInput() || size < m_Reply.size()) return 0;
    std::memcpy(buffer, m_Reply.data(), m_Reply.size());
    m_Taken = true;
    return static_cast<UINT>(m_Reply.size());
  }
  UINT ReadWithin(void* buffer, UINT size, UINT waitMs) override {
    if (m_Arrived) return Read(buffer, size);
    hbt::SleepMillSec(waitMs + 300);
    m_Arrived = true;
    return 0;
  }
  UINT Write(const void*, UINT size) override { return size; }

 private:
  std::string m_Reply;
  bool m_Arrived = false;
  bool m_Taken = false;
};

TEST(Q1ReadReply, AReplyThatCameWhileTheReaderWasHeldUpIsTaken) {
  const std::string status = "(230.0 230.0 230.0 021 50.0 13.6 25.0 00001001\r";
  HeldUpLink link(status);
  EXPECT_EQ(q1::ReadReply(link), status);
}

}  // namespace
