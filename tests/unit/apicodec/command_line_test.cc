// Splitting request lines, naming commands and building result texts.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "APICmdCruncher.h"

namespace {

using Args = std::list<std::string>;

// found is what ParseCommand must return; name and args are the outputs it must fill.
struct SplitCase {
  const char* line;
  bool found;
  const char* name;
  Args args;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsNameAndArguments) {
  const SplitCase& c = GetParam();
  std::string name;
  Args args;
  EXPECT_EQ(CAPICmdCruncher::ParseCommand(c.line, name, args), c.found) << c.line;
  EXPECT_EQ(name, c.name) << c.line;
  EXPECT_EQ(args, c.args) << c.line;
}

// The cases show that '(', ',' and ')' all split the line into pieces. Pieces are trimmed of
// spaces only, and empty pieces are dropped. The piece before the last '(' becomes the name, and
// the others become arguments in order, as in "x,y(z)" or "a(b(d)". Text after the last delimiter
// is lost. A blank name gives false, even when arguments were found.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTest,
    ::testing::Values(
        SplitCase{"getvalue(Battery Voltage)", true, "getvalue", {"Battery Voltage"}},
        SplitCase{"GetValue ( Battery Voltage , 2 )", true, "GetValue",
                  {"Battery Voltage", "2"}},
        SplitCase{"getcmds()", true, "getcmds", {}},
        SplitCase{"getcmds", false, "", {}},
        SplitCase{"(getcmds)", false, "", {"getcmds"}},
        SplitCase{"", false, "", {}},
        SplitCase{"   (x)", false, "", {"x"}},
        SplitCase{"setvalue(x,,1)", true, "setvalue", {"x", "1"}},
        SplitCase{"f(  )", true, "f", {}},
        SplitCase{"f( , ,)", true, "f", {}},
        SplitCase{"f(a)b,e", true, "f", {"a", "b"}},
        SplitCase{"a(b(d)", true, "b", {"d"}},
        SplitCase{"x,y(z)", true, "y", {"x", "z"}},
        // An unclosed argument list loses the text after the last delimiter.
        SplitCase{"setvalue(a,b", true, "setvalue", {"a"}},
        // Tabs are ordinary characters, and inner blanks stay.
        SplitCase{"f(\ta b\t)", true, "f", {"\ta b\t"}},
        SplitCase{"\tf(x)", true, "\tf", {"x"}},
        SplitCase{"login(Admin,Pass Word)", true, "login", {"Admin", "Pass Word"}}));

// Both outputs are cleared before parsing, so a failed call leaves no stale name or arguments
// behind.
TEST(SplitTest, ForgetsWhatTheCallerLeftInTheOutputs) {
  std::string name = "stale";
  Args args = {"old"};
  EXPECT_FALSE(CAPICmdCruncher::ParseCommand("no delimiters", name, args));
  EXPECT_EQ(name, "");
  EXPECT_TRUE(args.empty());
}

TEST(SplitTest, NullLineHasNoName) {
  std::string name;
  Args args;
  EXPECT_FALSE(CAPICmdCruncher::ParseCommand(nullptr, name, args));
}

// Matching ignores case but needs the whole name exactly. A trailing or inner blank, an empty text
// or null all give cmdUnknown.
TEST(CommandTableTest, NamesMatchWithoutRegardToCase) {
  const CAPICmdCruncher cruncher;
  const struct {
    const char* name;
    ApiCommand command;
  } cases[] = {
      {"getcmds", cmdGetCmds},
      {"GetValue", cmdGetValue},
      {"GETDEVICEVARHISTORY", cmdGetDeviceVarHistory},
      {"close", cmdClose},
      {"Login", cmdLogin},
      {"getvalue ", cmdUnknown},
      {"get value", cmdUnknown},
      {"", cmdUnknown},
      {nullptr, cmdUnknown},
      {"frobnicate", cmdUnknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cruncher.GetCmdId(c.name), c.command) << (c.name ? c.name : "(null)");
  }
}

// Every value from 0 up to kApiCommandCount minus one must have a name that GetCmdId maps back to
// the same value. cmdUnknown has no name.
TEST(CommandTableTest, EveryNamedCommandFindsItself) {
  const CAPICmdCruncher cruncher;
  for (int value = 0; value < kApiCommandCount; ++value) {
    const ApiCommand command = static_cast<ApiCommand>(value);
    ASSERT_NE(GetApiCommandName(command), nullptr);
    EXPECT_EQ(cruncher.GetCmdId(GetApiCommandName(command)), command);
  }
  EXPECT_EQ(GetApiCommandName(cmdUnknown), nullptr);
}

// The names are collected in enum order, so the expected text fixes both the spelling and the
// order of the command table.
TEST(CommandTableTest, ListedInValueOrder) {
  std::list<std::string> names;
  for (int value = 0; value < kApiCommandCount; ++value) {
    names.push_back(GetApiCommandName(static_cast<ApiCommand>(value)));
  }
  EXPECT_EQ(CAPICmdCruncher::BuildResultText(RsltSuccess, &names),
            "=0,{{getcmds}{login}{getsupportedreadablevars}{getsupportedwriteablevars}"
            "{getmeterablevars}{getlogablevars}{gettextvars}{getvariableinformation}"
            "{getvalue}{setvalue}{geterrortext}{setautoupdate}{getuservar}{setuservar}"
            "{getdevicevarhistory}{getgraphablevarinfo}{close}}");
}

// The text is "=" followed by the decimal result code. A comma and the encoded list follow only
// when the data is non-empty, so null and empty lists both give "=3". A single pre-encoded item
// such as "{{27}{3}}" is sent as it stands.
TEST(ResultTextTest, CodeAndOptionalData) {
  const Args none;
  const Args one = {"Unknown Error"};
  const Args two = {"getcmds", "login"};
  const Args encoded = {"{{27}{3}}"};
  EXPECT_EQ(CAPICmdCruncher::BuildResultText(RsltInvalidParameter, nullptr), "=3");
  EXPECT_EQ(CAPICmdCruncher::BuildResultText(RsltInvalidParameter, &none), "=3");
  EXPECT_EQ(CAPICmdCruncher::BuildResultText(RsltInvalidParameter, &one), "=3,{Unknown Error}");
  EXPECT_EQ(CAPICmdCruncher::BuildResultText(RsltSuccess, &two), "=0,{{getcmds}{login}}");
  EXPECT_EQ(CAPICmdCruncher::BuildResultText(RsltSuccess, &encoded), "=0,{{27}{3}}");
  EXPECT_EQ(CAPICmdCruncher::BuildResultText(RsltNoSession, nullptr), "=14");
}

}  // namespace
