// The page functions for settings, server variables, users, ports, baud
// rates and conditional text, called from real pages over HTTP.
#include <string>
#include <vector>

#include "ASPHandler.h"
#include "WebAppFixture.h"
#include "support/CountOf.h"

namespace {

using quellor::test::CountOf;

// testTemplate(template, values...): the template printer on its arguments.
int TestTemplate(int, webs_t wp, int argc, char_t** argv) {
  // argv[0] is the template and the rest are its values. With no arguments the template is null
  // and there are no values. For testTemplate("$0:$1?on?off?", "A", "true") the template is the
  // first string, the values are {"A", "true"} and the count is 2.
  CASPHandler::ParseOutput(wp, argc > 0 ? argv[0] : nullptr, argv + 1, argc > 0 ? argc - 1 : 0);
  return 0;
}

class PagesTest : public WebAppFixture {
 protected:
  void SetUp() override { StartWithUsers(); }
};

TEST_F(PagesTest, TemplatePrinter) {
  websAspDefine("testTemplate", TestTemplate);
  struct Case {
    const char* script;
    const char* written;
  };
  // Template rules as the cases show them: $n writes value n with HTML escaping, $n?a?b? writes a
  // when the value is "true" and b otherwise, $$ writes a literal $, and a $ with no digits means
  // value 0. An index past the values, however large, writes nothing.
  const Case cases[] = {
      {R"(testTemplate("$0:$1?on?off?", "A", "true"))", "A:on"},
      {R"(testTemplate("$0:$1?on?off?", "A", "false"))", "A:off"},
      {R"(testTemplate("$$5", "A"))", "$5"},
      {R"(testTemplate("$x", "A"))", "Ax"},
      {R"(testTemplate("[$1]", "A"))", "[]"},                     // beyond the values
      {R"(testTemplate("[$99999999999999999999]", "A"))", "[]"},   // a huge number
      {R"(testTemplate("$0?yes", "true"))", "yes"},               // template ends early
      {R"(testTemplate("$0?yes?no", "x"))", "no"},
      {R"(testTemplate("<i>$0</i>", "<b>&\""))", "<i>&lt;b&gt;&amp;&quot;</i>"},
      {R"(testTemplate("$", "A"))", "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.written) << c.script;
}

TEST_F(PagesTest, ArgumentErrorsNameTheirFunction) {
  struct Case {
    const char* script;
    const char* written;
  };
  // aspPrintSerialPortsIni needs a template after its section and key, and
  // aspPrintUserVariable("Administrator", ...) needs its yes and no texts, so two arguments are
  // too few for either.
  const Case cases[] = {
      {"aspGetIniString(\"a\")", "Error: aspGetIniString, not enough arguments!"},
      {"aspPrintIniString(\"a\")", "Error: aspPrintIniString, not enough arguments!"},
      {"aspGetServerVariable()", "Error: aspGetServerVariable, not enough arguments!"},
      {"aspPrintServerVariable()", "Error: aspPrintServerVariable, not enough arguments!"},
      {"aspConvertSpaces()", "Error: aspConvertSpaces, not enough arguments!"},
      {"aspPrintSerialPorts()", "Error: aspPrintSerialPorts, not enough arguments!"},
      {"aspPrintSerialPortsIni(\"a\", \"b\")",
       "Error: aspPrintSerialPortsIni, not enough arguments!"},
      {"aspPrintBaudRates()", "Error: aspPrintBaudRates, not enough arguments!"},
      {"aspPrintUserVariable()", "Error: aspPrintUserVariable, not enough arguments!"},
      {"aspPrintUserVariable(\"Administrator\", \"0\")",
       "Error: aspPrintUserVariable, not enough arguments!"},
      {"aspPrintServerVariable(\"Nonsense\")",
       "Error: aspPrintServerVariable, invalid variable name, Nonsense!"},
      {"write(aspGetServerVariable(\"Nonsense\"))",
       "Error: aspGetServerVariable, invalid variable name, Nonsense!"},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.written) << c.script;
}

TEST_F(PagesTest, VersionIsWrittenWithOrWithoutArguments) {
  // The version ignores any arguments.
  EXPECT_EQ(Run("aspPrintVersion()"), "2.00.03");
  EXPECT_EQ(Run("aspPrintVersion(\"x\")"), "2.00.03");
}

TEST_F(PagesTest, IniStringsWithDefaultsAndEscaping) {
  app->Settings().WriteString("Look", "Plain", "value 1");
  app->Settings().WriteString("Look", "Markup", "<script>alert(1)</script>&");
  EXPECT_EQ(Run("aspPrintIniString(\"Look\", \"Plain\")"), "value 1");
  // A missing key writes the third argument when one is given, and an empty string otherwise.
  EXPECT_EQ(Run("aspPrintIniString(\"Look\", \"Missing\", \"fallback\")"), "fallback");
  EXPECT_EQ(Run("aspPrintIniString(\"Look\", \"Missing\")"), "");
  EXPECT_EQ(Run("write(aspGetIniString(\"Look\", \"Plain\"))"), "value 1");
  EXPECT_EQ(Run("write(aspGetIniString(\"Look\", \"Missing\", \"d\"))"), "d");
  // Stored values are HTML-escaped on output.
  EXPECT_EQ(Run("aspPrintIniString(\"Look\", \"Markup\")"),
            "&lt;script&gt;alert(1)&lt;/script&gt;&amp;");
  // A value that looks like a format is text, never a format.
  app->Settings().WriteString("Look", "Format", "%s%n%x");
  EXPECT_EQ(Run("aspPrintIniString(\"Look\", \"Format\")"), "%s%n%x");
}

TEST_F(PagesTest, ServerVariablesFromTheSettings) {
  app->Settings().WriteString("Server", "SMTP Address", "mail <x>");
  // Set through the application object rather than the settings, so the page reads the
  // application's value.
  app->SetRefreshRate(42);
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"Web Port", std::to_string(webPort)},
      {"API Port", std::to_string(apiPort)},
      {"Comm Port", dir.File("no-serial-port")},
      {"Baud Rate", "9600"},
      {"Refresh Rate", "42"},
      {"Logging_Enabled", "1"},
      {"Logging Interval", "15"},
      {"LimitDataLogSize", "0"},
      {"LimitDataLogTime", "30"},
      {"LimitEventLogSize", "0"},
      {"LimitEventLogTime", "30"},
      {"SMTP Server", "mail &lt;x&gt;"},
      {"Contact_Closure_UPS", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(std::string("aspPrintServerVariable(\"") + c.name + "\")"), c.text) << c.name;
  }
  // Names are compared exactly.
  EXPECT_EQ(Run("aspPrintServerVariable(\"web port\")"),
            "Error: aspPrintServerVariable, invalid variable name, web port!");
  // The address is checked only for the dotted form with three dots, since its value depends on
  // the machine.
  std::string address = Run("aspPrintServerVariable(\"Address\")");
  EXPECT_EQ(CountOf(address, "."), 3) << address;
}

TEST_F(PagesTest, ScheduleVariablesWithAndWithoutAnEntry) {
  SSchedule daily;
  daily.enabled = true;
  daily.type = 1;
  daily.action = 1;
  daily.restartDelay = 5;
  daily.restartDelayUnits = 1;
  daily.os = true;
  daily.osDelay = 45;
  daily.when.tm_wday = 8;
  daily.when.tm_hour = 6;
  daily.when.tm_min = 7;
  // Stores the entry at index 2; the returned 2 is checked before any page reads it.
  ASSERT_EQ(app->SetSchedule(2, daily), 2);

  struct Case {
    const char* name;
    const char* withEntry;
    // The without values are the defaults shown when no entry is chosen.
    const char* without;   // null: depends on today
  };
  const Case cases[] = {
      {"Schedule Type", "repeating", "date"},
      {"Schedule Day", "Day", "Monday"},
      {"Schedule Time", "06:07", nullptr},
      {"Schedule Action", "Restart", "Shutdown"},
      {"Schedule Restart Delay", "5", "60"},
      {"Schedule Restart Delay Units", "Minutes", "Seconds"},
      {"Schedule OS Shutdown", "true", "false"},
      {"Schedule OS Shutdown Delay", "45", "30"},
  };
  for (const Case& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(Run("aspPrintServerVariable(\"" + name + "\", \"2\")"), c.withEntry) << name;
    if (c.without != nullptr) {
      EXPECT_EQ(Run("aspPrintServerVariable(\"" + name + "\")"), c.without) << name;
      // An index of -1 also means no entry and gives the defaults.
      EXPECT_EQ(Run("write(aspGetServerVariable(\"" + name + "\", \"-1\"))"), c.without) << name;
      // A page's query field left out (no entry chosen) is an empty index.
      EXPECT_EQ(Run("aspPrintServerVariable(\"" + name + "\", \"\")"), c.without) << name;
    }
  }
  // An index without an entry is reported and gives the error line.
  EXPECT_EQ(Run("aspPrintServerVariable(\"Schedule Day\", \"7\")"),
            "Error: aspPrintServerVariable, invalid variable name, Schedule Day!");
  // Without an entry the date is today's, so only its ten-character length is checked.
  std::string today = Run("aspPrintServerVariable(\"Schedule Date\")");
  EXPECT_EQ(today.size(), 10u) << today;
}

TEST_F(PagesTest, UserVariablesOwnNameAndAdministratorsOnlyForOthers) {
  // Any user may read their own name; reading by index needs an administrator.
  EXPECT_EQ(Run("aspPrintUserVariable(\"Name\")"), "boss");
  EXPECT_EQ(Run("aspPrintUserVariable(\"Name\")", false), "viewer");
  EXPECT_EQ(Run("aspPrintUserVariable(\"Name\", \"1\")", false),
            "Error: aspPrintUserVariable, user does not have access!");
  EXPECT_EQ(Run("aspPrintUserVariable(\"Name\", \"1\")"), "viewer");
  // Index 9 has no user and writes nothing rather than an error.
  EXPECT_EQ(Run("aspPrintUserVariable(\"Name\", \"9\")"), "");
  EXPECT_EQ(Run("aspPrintUserVariable(\"Administrator\", \"0\", \"yes\", \"no\")"), "yes");
  EXPECT_EQ(Run("aspPrintUserVariable(\"Administrator\", \"1\", \"yes\", \"no\")"), "no");
  // Passwords are never written, with or without an index.
  EXPECT_EQ(Run("aspPrintUserVariable(\"Passwd\", \"0\")"), "");
  EXPECT_EQ(Run("aspPrintUserVariable(\"Passwd\")"), "");
  EXPECT_EQ(Run("aspPrintUserVariable(\"Secret\", \"0\")"),
            "Error: aspPrintUserVariable, invalid variable name, Secret!");
}

TEST_F(PagesTest, UserVariableWithoutLoginIsAnInternalError) {
  Page("open.asp", "@@<% aspPrintUserVariable(\"Name\"); %>@@");
  webtest::Reply reply = Get("/open.asp");
  // The page still answers 200; only the function's output becomes the error line.
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("@@Error: aspPrintUserVariable, internal error!@@"), std::string::npos)
      << reply.body;
}

TEST_F(PagesTest, BaudRatesListTwelveAndMarkTheConfiguredOne) {
  // The template writes each rate, a * when that rate is the configured one, then a comma. Twelve
  // rates are listed, and only 9600 is marked.
  std::string list = Run(R"(aspPrintBaudRates("$0$1?*??,"))");
  EXPECT_EQ(list, "110,300,600,1200,2400,4800,9600*,14400,19200,38400,57600,115200,");
  // 1234 is not in the list, so the list stays at twelve entries with nothing marked.
  app->SetBaudRate(1234, false);
  list = Run(R"(aspPrintBaudRates("$0$1?*??,"))");
  EXPECT_EQ(CountOf(list, ","), 12);
  EXPECT_EQ(CountOf(list, "*"), 0) << list;
}

TEST_F(PagesTest, SerialPortsMarkTheConfiguredPort) {
  const hbt::StringList& ports = hbt::CSerialCommunicationsObject::GetValidPorts();
  if (ports.empty()) GTEST_SKIP() << "no serial ports on this machine";
  std::string first = ports.front();
  std::string list = Run(R"(aspPrintSerialPorts("$0$1?*??,"))");
  EXPECT_EQ(CountOf(list, ","), static_cast<int>(ports.size())) << list;
  // Still no mark here, because the configured port is the scratch path, which is not a real port.
  EXPECT_EQ(CountOf(list, "*"), 0) << list;   // the configured port does not exist

  app->Settings().WriteString("Comms", "Port", first.c_str());
  list = Run(R"(aspPrintSerialPorts("$0$1?*??,"))");
  // The configured port is the first listed, so its entry starts the string with its mark.
  EXPECT_EQ(list.find(first + "*,"), 0u) << list;
  EXPECT_EQ(CountOf(list, "*"), 1) << list;

  app->Settings().WriteString("Pager", "Port", first.c_str());
  // The Ini variant takes the port from the given section and key; a key that is absent marks
  // nothing.
  list = Run(R"(aspPrintSerialPortsIni("Pager", "Port", "$0$1?*??,"))");
  EXPECT_EQ(CountOf(list, "*"), 1) << list;
  list = Run(R"(aspPrintSerialPortsIni("Pager", "Nothing", "$0$1?*??,"))");
  EXPECT_EQ(CountOf(list, "*"), 0) << list;
}

TEST_F(PagesTest, ConditionalTexts) {
  struct Case {
    const char* script;
    const char* boss;
    const char* viewer;
  };
  const Case cases[] = {
      {R"(aspPrintIfAdmin("<b>A</b>", "U"))", "<b>A</b>", "U"},
      {R"(aspPrintIfAdmin("A"))", "A", ""},
      {R"(aspPrintIfAdmin())", "", ""},
      // No device object in this test.
      {R"(aspPrintIfConnected("C", "N"))", "N", "N"},
      {R"(aspPrintIfConnectedAdmin("C", "N"))", "N", "N"},
      {R"(aspPrintIfContactClosure("C", "N"))", "N", "N"},
      {R"(aspPrintIfContactClosureAdmin("C", "N"))", "N", "N"},
      {R"(aspPrintIfBroadcastSupported("B", "N"))", "B", "B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.script), c.boss) << c.script;
    EXPECT_EQ(Run(c.script, false), c.viewer) << c.script;
  }
  app->SetUPSContactClosure(true);
  // With contact closure set, the admin variant shows its first text only to an administrator,
  // while the plain variant shows it to any user.
  EXPECT_EQ(Run(R"(aspPrintIfContactClosureAdmin("C", "N"))"), "C");
  EXPECT_EQ(Run(R"(aspPrintIfContactClosureAdmin("C", "N"))", false), "N");
  EXPECT_EQ(Run(R"(aspPrintIfContactClosure("C", "N"))", false), "C");
}

TEST_F(PagesTest, ResultsForTheScript) {
  // With no device object, neither shutdown nor restart is reported as supported.
  EXPECT_EQ(Run("write(aspUPSSupportsShutdown())"), "false");
  EXPECT_EQ(Run("write(aspUPSSupportsRestart())"), "false");
  EXPECT_EQ(Run("write(aspIsRunningNT())"), "false");
  // Spaces become + and the markup is HTML-escaped.
  EXPECT_EQ(Run(R"(aspConvertSpaces("On Battery <now>"))"), "On+Battery+&lt;now&gt;");
}

TEST_F(PagesTest, HandlerDestructorWithdrawsThePageFunctionsButNotTheForms) {
  Page("Contents/v.asp", "<% aspPrintVersion(); %>|<% aspPrintIfAdmin(\"A\"); %>");
  EXPECT_NE(AsBoss("/Contents/v.asp").body.find("2.00.03|A"), std::string::npos);
  { CASPHandler another; }
  std::string body = AsBoss("/Contents/v.asp").body;
  EXPECT_NE(body.find("undefined function aspPrintVersion"), std::string::npos) << body;
  EXPECT_NE(body.find("undefined function aspPrintIfAdmin"), std::string::npos) << body;
  // The form is still defined, so the post does not get 404.
  EXPECT_NE(PostAsBoss("/goform/formExportLogFile").status, 404);
}

}  // namespace

namespace {

// The Back link of a form's result page: the page that posted it when the
// Referer names one of this server, else the browser's history.
class FormResultTest : public WebAppFixture {
 protected:
  void SetUp() override { StartWithUsers(); }
};

TEST_F(FormResultTest, BackLinkLeadsToThePostingPageOfThisServerOnly) {
  struct Case {
    const char* referer;   // null: none sent
    const char* href;
  };
  // A Referer naming this server keeps its path and query, and a bare host gives "/". No Referer,
  // or a path starting with "//" or "/\", gives the history link, and quotes and angle brackets in
  // the path are HTML-escaped.
  const Case cases[] = {
      {"http://127.0.0.1/Admin/alarms.asp?KeyName=Low%20Battery",
       "/Admin/alarms.asp?KeyName=Low%20Battery"},
      {"http://127.0.0.1", "/"},
      {nullptr, "javascript:history.back()"},
      {"http://127.0.0.1//evil.example/x", "javascript:history.back()"},
      {"http://127.0.0.1/\\evil.example/x", "javascript:history.back()"},
      {"http://127.0.0.1/a\"><b>x", "/a&quot;&gt;&lt;b&gt;x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.referer != nullptr ? c.referer : "(none)");
    webtest::Request q;
    q.method = "POST";
    q.target = "/goform/formSetIniSettings";
    q.body = "KeyName=Scratch&value=1";
    q.user = "boss";
    q.password = kBossPassword;
    // The header is added only when the case names a Referer.
    if (c.referer != nullptr) q.headers.emplace_back("Referer", c.referer);
    webtest::Reply reply = webtest::Fetch(webPort, q);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.body.find("Successful"), std::string::npos) << reply.body;
    EXPECT_NE(reply.body.find(std::string("<a class=\"back\" href=\"") + c.href + "\">"),
              std::string::npos)
        << reply.body;
    // The result keeps the site's frame.
    EXPECT_NE(reply.body.find("href=\"/quellor.css\""), std::string::npos);
    EXPECT_NE(reply.body.find("<div class=\"top\">"), std::string::npos);
  }
}

}  // namespace
