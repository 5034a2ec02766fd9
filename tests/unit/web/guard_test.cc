// The last stop for exceptions from page functions and forms: whatever is
// thrown is taken over (the leak checker would notice a lost pointer),
// reported, and answered.
#include <stdexcept>

#include "ASPHandler.h"
#include "EscapeGuard.h"
#include "HBTException.h"
#include "QLRException.h"
#include "WebAppFixture.h"

namespace {

// Selects what Thrower raises: a CQLRException pointer, a suite exception pointer, a
// std::runtime_error by value, or a plain int.
enum class Kind { Service, Suite, Standard, Other };

// A page function whose every exception is caught by catch (...) and passed to PageFunctionFailed.
// That call's return value becomes the function's result, and the page shows "Error: testThrower,
// internal error!".
template <Kind K>
int Thrower(int, webs_t wp, int, char_t**) {
  try {
    switch (K) {
      case Kind::Service:
        // Thrown as a pointer, so the guard has to take it over and delete it.
        throw new CQLRException(static_cast<int>(0xc0020007u));
      case Kind::Suite:
        throw new hbt::CExceptionObject(hbt::IDENTIFIER(0x1234UL));
      case Kind::Standard:
        throw std::runtime_error("broken");
      case Kind::Other:
        throw 42;
    }
  } catch (...) {
    return webguard::PageFunctionFailed(wp, "testThrower");
  }
  return 0;
}

void FormThrower(webs_t wp, char_t*, char_t*) {
  try {
    // The partial output written first shows that the guard adds its error line after what the
    // form had already written.
    websWrite(wp, "partial ");
    throw new CQLRException(static_cast<int>(0xc0020007u));
  } catch (...) {
    webguard::FormFailed(wp, "testForm");
  }
}

class GuardTest : public WebAppFixture {
 protected:
  void SetUp() override { StartWithUsers(); }
};

TEST_F(GuardTest, PageFunctionExceptionsOfEveryKindBecomeTheErrorLine) {
  websAspDefine("throwService", Thrower<Kind::Service>);
  websAspDefine("throwSuite", Thrower<Kind::Suite>);
  websAspDefine("throwStandard", Thrower<Kind::Standard>);
  websAspDefine("throwOther", Thrower<Kind::Other>);
  // Started before the runs so that Traced returns each kind's report.
  CaptureTrace();
  for (const char* name : {"throwService", "throwSuite", "throwStandard", "throwOther"}) {
    EXPECT_EQ(Run(std::string(name) + "()"), "Error: testThrower, internal error!") << name;
  }
  std::string traced = Traced();
  EXPECT_NE(traced.find("testThrower failed with a service error"), std::string::npos) << traced;
  EXPECT_NE(traced.find("testThrower failed with suite exception 0x00001234"), std::string::npos);
  EXPECT_NE(traced.find("testThrower failed: broken"), std::string::npos);
  EXPECT_NE(traced.find("testThrower failed with an unknown exception"), std::string::npos);
  for (const char* name : {"throwService", "throwSuite", "throwStandard", "throwOther"}) {
    // Each name is defined again with a null function once the test ends.
    websAspDefine(name, nullptr);
  }
}

TEST_F(GuardTest, AFormThatFailsStillAnswers) {
  websFormDefine("testForm", FormThrower);
  webtest::Reply reply = PostAsBoss("/goform/testForm");
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("partial <p>Error:  Internal Error</p>"), std::string::npos)
      << reply.body;
}

TEST_F(GuardTest, NoAlarmIsActiveWithoutADevice) {
  // With no device object there is no active alarm to match.
  EXPECT_FALSE(CASPHandler::IsAlarmSet("On Battery"));
}

}  // namespace
