// The device commands as the interpreter answers them (without the echo the
// session handler puts in front).
#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "APICmdCruncher.h"
#include "ApiTestSupport.h"
#include "DeviceHistory.h"
#include "Identifiers.h"
#include "support/ScratchDir.h"

namespace {

using apitest::TestDevice;
using apitest::TestService;

// Fixture that hands the cruncher a TestService built over a TestDevice. Members are constructed
// in declaration order, so device exists before service takes its address, and host comes first so
// it is in place before any error is reported.
class DeviceCommands : public ::testing::Test {
 protected:
  DeviceCommands() : service(&device) {
    // The service is handed over before Init. The single Poll then fills the values that the
    // getvalue tests read back, such as 27 for Battery Voltage.
    cruncher.SetService(&service);
    cruncher.Init(&device);
    service.Poll();
  }

  // Runs "name(arguments)" the way the session handler hands it on.
  std::string Run(const std::string& line) {
    std::string name;
    std::list<std::string> arguments;
    // A line that fails to parse is reported with its text, but it still runs with whatever name
    // and arguments the parser left behind.
    EXPECT_TRUE(CAPICmdCruncher::ParseCommand(line.c_str(), name, arguments)) << line;
    // GetCmdId is case-insensitive ("GetCmds" finds getcmds). A name it does not know still
    // reaches ExecCommand, which answers 2 while a device is set.
    return cruncher.ExecCommand(cruncher.GetCmdId(name.c_str()), arguments);
  }

  // The cruncher's reported errors land in m_LastError, which the refusal tests search for the
  // reporting function's name or message.
  apitest::ReportHost host;
  TestDevice device;
  TestService service;
  CAPICmdCruncher cruncher;
};

// getcmds ignores letter case and any arguments. It answers the same full list whether or not a
// device is set.
TEST_F(DeviceCommands, GetCmdsListsEveryCommandWithOrWithoutDeviceAndArguments) {
  const std::string all =
      "=0,{{getcmds}{login}{getsupportedreadablevars}{getsupportedwriteablevars}"
      "{getmeterablevars}{getlogablevars}{gettextvars}{getvariableinformation}{getvalue}"
      "{setvalue}{geterrortext}{setautoupdate}{getuservar}{setuservar}"
      "{getdevicevarhistory}{getgraphablevarinfo}{close}}";
  EXPECT_EQ(all, Run("getcmds()"));
  EXPECT_EQ(all, Run("GetCmds(x, y)"));
  // Init(nullptr) removes the device. getcmds does not depend on it.
  cruncher.Init(nullptr);
  EXPECT_EQ(all, Run("getcmds()"));
}

// Unknown names and the session commands login and close answer 2 here. Once the device is gone,
// every device command and every unknown name answers 10 instead, while geterrortext still works.
TEST_F(DeviceCommands, UnknownNamesAndSessionCommandsWithAndWithoutDevice) {
  EXPECT_EQ("=2", Run("frobnicate()"));
  EXPECT_EQ("=2", Run("login(a,b)"));
  EXPECT_EQ("=2", Run("close()"));
  // Init returns false when given no device.
  EXPECT_FALSE(cruncher.Init(nullptr));
  EXPECT_EQ("=10", Run("frobnicate()"));
  EXPECT_EQ("=10", Run("getvalue(Battery Voltage)"));
  EXPECT_EQ("=10", Run("getsupportedreadablevars()"));
  EXPECT_EQ("=0,{Device unavialable}", Run("geterrortext(10)"));
}

// Error codes with a text answer 0. Codes without one, including negative numbers and numbers too
// large for an int, answer 3 with "Unknown Error". A non-numeric argument reads as 0 and a leading
// space is accepted. Anything other than exactly one argument answers 4.
TEST_F(DeviceCommands, ErrorTexts) {
  struct Case {
    const char* line;
    const char* reply;
  } cases[] = {
      {"geterrortext(0)", "=0,{Success}"},
      {"geterrortext(10)", "=0,{Device unavialable}"},
      {"geterrortext(12)", "=0,{RsltDatabaseUnavailable}"},
      {"geterrortext(13)", "=3,{Unknown Error}"},
      {"geterrortext(14)", "=3,{Unknown Error}"},
      {"geterrortext(-1)", "=3,{Unknown Error}"},
      {"geterrortext(99999999999999)", "=3,{Unknown Error}"},
      {"geterrortext(abc)", "=0,{Success}"},
      {"geterrortext( 7)", "=0,{Not Logged In}"},
      {"geterrortext()", "=4"},
      {"geterrortext(1,2)", "=4"},
  };
  // The streamed line names the failing case, since all cases share one loop.
  for (const Case& c : cases) EXPECT_EQ(c.reply, Run(c.line)) << c.line;
}

// Each list keeps the order of the readable list: writeable, meterable and logable are subsets of
// it. These list commands take no arguments, so one argument answers 4.
TEST_F(DeviceCommands, VariableLists) {
  EXPECT_EQ(
      "=0,{{Attached Devices}{Status Code}{Battery Voltage}{Input Line Count}{Input Voltage}"
      "{Output Source}{Output Frequency}{Last Test Date}{Alarm Setting}}",
      Run("getsupportedreadablevars()"));
  EXPECT_EQ(
      "=0,{{Attached Devices}{Battery Voltage}{Input Voltage}{Output Source}{Last Test Date}"
      "{Alarm Setting}}",
      Run("getsupportedwriteablevars()"));
  EXPECT_EQ("=0,{{Battery Voltage}{Input Voltage}}", Run("getmeterablevars()"));
  EXPECT_EQ("=0,{{Battery Voltage}{Input Voltage}{Output Source}}", Run("getlogablevars()"));
  EXPECT_EQ("=4", Run("getmeterablevars(x)"));
  EXPECT_EQ("=4", Run("getgraphablevarinfo(x)"));
}

// Only meterable variables appear, each as {name}{min}{max}{unit} from its MinMax range.
TEST_F(DeviceCommands, GraphableVariables) {
  EXPECT_EQ("=0,{{{Battery Voltage}{0}{30}{V}}{{Input Voltage}{0}{300}{V}}}",
            Run("getgraphablevarinfo()"));
  // The last MinMax range wins.
  device.Ranged(hbt::IDUPS_INPUT_VOLTAGE)->AddRange(hbt::CRange(hbt::MinMax, 100, 250));
  EXPECT_EQ("=0,{{{Battery Voltage}{0}{30}{V}}{{Input Voltage}{100}{250}{V}}}",
            Run("getgraphablevarinfo()"));
}

// A ranged variable lists every range as {kind}{low}{high}: here MinMax 0..30 and Warning 20..22.
// A real's step size comes out as " 1", with a leading space.
TEST_F(DeviceCommands, VariableInformationOfRangedVariable) {
  EXPECT_EQ(
      "=0,{{name=Battery Voltage}{datatype=dvdtReal}{stepsize= 1}{unit=V}"
      "{usage=VAR_LOG|VAR_METER|VAR_TEXT}{nameofcountvar=}"
      "{ranges={{{MinMax}{0}{30}}{{Warning}{20}{22}}}}}",
      Run("getvariableinformation(Battery Voltage)"));
}

// An enumeration gives its values in order plus warning and critical index sets instead of ranges.
// An array names its count variable, Input Line Count, in nameofcountvar.
TEST_F(DeviceCommands, VariableInformationOfEnumerationAndArray) {
  EXPECT_EQ(
      "=0,{{name=Output Source}{datatype=dvdtStringEnumerator}{stepsize=}{unit=}"
      "{usage=VAR_LOG|VAR_TEXT}{nameofcountvar=}{enumvalues={{Normal}{Battery}{Bypass}}}"
      "{warningvalues={1}}{criticalvalues={}}}",
      Run("getvariableinformation(Output Source)"));
  EXPECT_EQ(
      "=0,{{name=Input Voltage}{datatype=dvdtInteger}{stepsize=1}{unit=V}"
      "{usage=VAR_LOG|VAR_METER}{nameofcountvar=Input Line Count}"
      "{ranges={{{MinMax}{0}{300}}}}}",
      Run("getvariableinformation(Input Voltage)"));
}

// Status Code is refused with 8 and its name, and DoGetVarInfo reports the refusal. Names must
// match exactly: the lower-case name answers 3. Zero arguments or two arguments answer 4.
TEST_F(DeviceCommands, VariableInformationRefusals) {
  EXPECT_EQ("=8,{name=Status Code}", Run("getvariableinformation(Status Code)"));
  EXPECT_NE(std::string::npos, host.m_LastError.find("CAPICmdCruncher::DoGetVarInfo()"));
  EXPECT_EQ("=3", Run("getvariableinformation(battery voltage)"));
  EXPECT_EQ("=4", Run("getvariableinformation()"));
  EXPECT_EQ("=4", Run("getvariableinformation(Battery Voltage,1)"));
}

// Replies come from the service's last poll, not the device, and are shown rounded: 13.6 shows as
// 14. The trailing state is 3 normally, 2 with a warning, and 1 when critical, and critical wins
// over a warning that is set at the same time.
TEST_F(DeviceCommands, GetValueFromLastPollWithState) {
  EXPECT_EQ("=0,{{27}{3}}", Run("getvalue(Battery Voltage)"));
  // The device's value changes; the reply still shows the last poll.
  device.Value(hbt::IDUPS_BATTERY_VOLTAGE).rValue = 13.6;
  EXPECT_EQ("=0,{{27}{3}}", Run("getvalue(Battery Voltage)"));
  service.Poll();
  EXPECT_EQ("=0,{{14}{3}}", Run("getvalue(Battery Voltage)"));
  service.Entry(hbt::IDUPS_BATTERY_VOLTAGE).m_bWarning = true;
  EXPECT_EQ("=0,{{14}{2}}", Run("getvalue(Battery Voltage)"));
  service.Entry(hbt::IDUPS_BATTERY_VOLTAGE).m_bCritical = true;
  EXPECT_EQ("=0,{{14}{1}}", Run("getvalue(Battery Voltage)"));
}

// An array without an index gives all three elements and then the state. Index 1 gives only 231.
// Index 3 is past the end, -2 is not a valid index, and a scalar takes no index 0, so all three
// answer 3. Unknown or wrongly cased names answer 3, and a wrong argument count answers 4.
TEST_F(DeviceCommands, GetValueOfArraysAndBadCalls) {
  struct Case {
    const char* line;
    const char* reply;
  } cases[] = {
      {"getvalue(Input Voltage)", "=0,{{230}{231}{229}{3}}"},
      {"getvalue(Input Voltage,1)", "=0,{{231}{3}}"},
      {"getvalue(Input Voltage,3)", "=3"},
      {"getvalue(Input Voltage,-2)", "=3"},
      {"getvalue(Battery Voltage,0)", "=3"},
      {"getvalue(battery voltage)", "=3"},
      {"getvalue(No Such Thing)", "=3"},
      {"getvalue(Battery Voltage,1,2)", "=4"},
      {"getvalue()", "=4"},
      {"getvalue(Output Frequency)", "=9"},
      {"getvalue(Status Code)", "=8"},
      {"getvalue(Output Source)", "=0,{{Normal}{3}}"},
      {"getvalue(Last Test Date)", "=0,{{01/31/2001}{3}}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reply, Run(c.line)) << c.line;
}

// The out-of-range index from the previous test is reported as the last error.
TEST_F(DeviceCommands, GetValueWithBadIndexBecomesTheLastError) {
  EXPECT_EQ("=3", Run("getvalue(Input Voltage,3)"));
  EXPECT_NE(std::string::npos, host.m_LastError.find("Bad Call to FormatDeviceVariable"));
}

// Arguments are name, index (-1 for the whole variable) and values. Each value is converted to the
// variable's type before the device sees it, and m_Sets records every call the device receives.
TEST_F(DeviceCommands, SetValueOfScalarsConvertsByType) {
  EXPECT_EQ("=0", Run("setvalue(Battery Voltage,-1,26.5)"));
  ASSERT_EQ(1u, device.m_Sets.size());
  EXPECT_DOUBLE_EQ(26.5, device.m_Sets.back().second.rValue);

  EXPECT_EQ("=0", Run("setvalue(Attached Devices,-1,two servers)"));
  EXPECT_EQ("two servers", device.m_Sets.back().second.strValue);

  EXPECT_EQ("=0", Run("setvalue(Last Test Date,-1,02/28/2002)"));
  EXPECT_EQ(2, device.m_Sets.back().second.dateValue.nMonth);
  EXPECT_EQ(28, device.m_Sets.back().second.dateValue.nDay);
  EXPECT_EQ(2002, device.m_Sets.back().second.dateValue.nYear);

  // Each value replaces the one before; the last is set.
  EXPECT_EQ("=0", Run("setvalue(Battery Voltage,-1,20,21,22)"));
  EXPECT_DOUBLE_EQ(22, device.m_Sets.back().second.rValue);

  EXPECT_EQ("=0", Run("setvalue(Output Source,-1,Bypass)"));
  EXPECT_EQ("Bypass", device.m_Sets.back().second.strValue);
  EXPECT_EQ("=0", Run("setvalue(Alarm Setting,-1,3)"));
  EXPECT_EQ(3, device.m_Sets.back().second.nValue);
}

// A value must read completely as the type. Trailing text, overflow, nan, hex, a fraction for an
// integer, a name outside the enumeration, and any date not written month/day/year with a valid
// month are all refused. Values outside the accepted set, such as Alarm Setting 7, are refused as
// well. One bad value in a list refuses the whole call, so the device gets nothing.
TEST_F(DeviceCommands, SetValueThatDoesNotReadAsTheTypeChangesNothing) {
  const char* refused[] = {
      "setvalue(Battery Voltage,-1,abc)",
      "setvalue(Battery Voltage,-1,12abc)",
      "setvalue(Battery Voltage,-1,1e999)",
      "setvalue(Battery Voltage,-1,nan)",
      "setvalue(Battery Voltage,-1,0x10)",
      "setvalue(Battery Voltage,-1,20,abc)",
      "setvalue(Alarm Setting,-1,abc)",
      "setvalue(Alarm Setting,-1,2.5)",
      "setvalue(Alarm Setting,-1,99999999999)",
      "setvalue(Alarm Setting,-1,7)",
      "setvalue(Output Source,-1,Sideways)",
      "setvalue(Last Test Date,-1,2001-01-31)",
      "setvalue(Last Test Date,-1,13/01/2001)",
      "setvalue(Last Test Date,-1,01/31/20x1)",
      "setvalue(Input Voltage,-1,230,abc,229)",
  };
  // Every refusal answers 3.
  for (const char* line : refused) EXPECT_EQ("=3", Run(line)) << line;
  EXPECT_TRUE(device.m_Sets.empty());
}

// An array needs exactly as many values as it has elements: two values for three elements answer 4
// and set nothing.
TEST_F(DeviceCommands, SetValueOfArrays) {
  EXPECT_EQ("=4", Run("setvalue(Input Voltage,-1,220,221)"));
  EXPECT_TRUE(device.m_Sets.empty());
  EXPECT_EQ("=0", Run("setvalue(Input Voltage,-1,220,221,222)"));
  ASSERT_EQ(1u, device.m_Sets.size());
  const hbt::VariableArray& set = *device.m_Sets.back().second.GetArray();
  ASSERT_EQ(3u, set.size());
  EXPECT_EQ(220, set[0]->nValue);
  EXPECT_EQ(221, set[1]->nValue);
  EXPECT_EQ(222, set[2]->nValue);
  // The index is only checked against the element count.
  EXPECT_EQ("=0", Run("setvalue(Input Voltage,2,1,2,3)"));
  EXPECT_EQ("=3", Run("setvalue(Input Voltage,3,1,2,3)"));
  // A scalar accepts no index 0.
  EXPECT_EQ("=3", Run("setvalue(Battery Voltage,0,1)"));
}

// A name with no value answers 4, and an unknown name answers 3.
TEST_F(DeviceCommands, SetValueArgumentAndSupportChecks) {
  EXPECT_EQ("=4", Run("setvalue(Battery Voltage,-1)"));
  EXPECT_EQ("=3", Run("setvalue(battery voltage,-1,1)"));
  // A variable the device cannot set throws (answered 11 by the handler).
  std::list<std::string> arguments{"Input Line Count", "-1", "4"};
  try {
    // ExecCommand is called directly because the exception must reach the test instead of being
    // turned into a reply.
    cruncher.ExecCommand(cmdSetValue, arguments);
    ADD_FAILURE() << "no exception";
  } catch (CQLRException* raw) {
    // The exception is thrown as a heap pointer, so the catcher takes ownership and deletes it.
    std::unique_ptr<CQLRException> error(raw);
    hbt::tstring text;
    error->GetText(text);
    // The text begins with the code c0020009.
    EXPECT_EQ(0u, text.find("c0020009"));
  }
  EXPECT_TRUE(device.m_Sets.empty());
}

TEST_F(DeviceCommands, DeviceThatRefusesTheValueThrows) {
  // With m_bRefuseSets set, the device throws its own exception type, again as a pointer the
  // catcher must delete.
  device.m_bRefuseSets = true;
  std::list<std::string> arguments{"Battery Voltage", "-1", "25"};
  try {
    cruncher.ExecCommand(cmdSetValue, arguments);
    ADD_FAILURE() << "no exception";
  } catch (hbt::CDeviceExceptionObject* raw) {
    std::unique_ptr<hbt::CDeviceExceptionObject> error(raw);
  }
}

// Fixture that adds a CDeviceHistory in a scratch directory as the service's data log. dir is
// declared before log, so the path exists when the log is opened.
class History : public DeviceCommands {
 protected:
  History()
      : log(dir.Path().c_str(), "API", 0, 0, 1) {
    service.SetDataLog(&log);
  }
  quellor::test::ScratchDir dir;
  CDeviceHistory log;
};

// Each appended field is one logged column. The reply for a variable holds one entry per row in
// the date range, each ending with that variable's field.
TEST_F(History, AnswersTheColumnOfTheLoggedVariable) {
  // Logged columns in identifier order: Battery Voltage, Input Voltage,
  // Output Source.
  std::list<std::string> fields{"{27}", "{{230}{231}{229}}", "{Normal}"};
  ASSERT_TRUE(log.Append(fields));
  const std::string reply = Run("getdevicevarhistory(Output Source,1990/01/01,2100/01/01)");
  EXPECT_EQ(0u, reply.find("=0,{{")) << reply;
  EXPECT_NE(std::string::npos, reply.find("}{Normal}}")) << reply;
  const std::string voltage =
      Run("getdevicevarhistory(Battery Voltage,1990/01/01,2100/01/01,ignored)");
  EXPECT_NE(std::string::npos, voltage.find("}{27}}")) << voltage;
  // A range with no rows answers "=0,{}".
  EXPECT_EQ("=0,{}", Run("getdevicevarhistory(Battery Voltage,1990/01/01,1990/01/02)"));
}

// An unlogged variable, a start date after the end date, or an unreadable date answers 3. Fewer
// than three or more than four arguments answer 4, and without a data log the reply is 12.
TEST_F(History, Refusals) {
  EXPECT_EQ("=3", Run("getdevicevarhistory(Attached Devices,1990/01/01,2100/01/01)"));
  EXPECT_EQ("=3", Run("getdevicevarhistory(Battery Voltage,2100/01/01,1990/01/01)"));
  EXPECT_EQ("=3", Run("getdevicevarhistory(Battery Voltage,yesterday,2100/01/01)"));
  EXPECT_EQ("=4", Run("getdevicevarhistory(Battery Voltage,1990/01/01)"));
  EXPECT_EQ("=4", Run("getdevicevarhistory(Battery Voltage,1990/01/01,2100/01/01,a,b)"));
  service.SetDataLog(nullptr);
  EXPECT_EQ("=12", Run("getdevicevarhistory(Battery Voltage,1990/01/01,2100/01/01)"));
}

// With the device and table gone, columns are found through the service's logged names. The same
// rows therefore still answer by name, and unlogged names still answer 3.
TEST_F(History, ReadsTheLogByNameAfterTheUpsIsLost) {
  std::list<std::string> fields{"{27}", "{{230}{231}{229}}", "{Normal}"};
  ASSERT_TRUE(log.Append(fields));
  cruncher.Init(nullptr);
  service.DropTable();
  EXPECT_NE(std::string::npos,
            Run("getdevicevarhistory(Output Source,1990/01/01,2100/01/01)").find("}{Normal}}"));
  EXPECT_NE(std::string::npos,
            Run("getdevicevarhistory(Battery Voltage,1990/01/01,2100/01/01)").find("}{27}}"));
  EXPECT_EQ("=0,{}", Run("getdevicevarhistory(Battery Voltage,1990/01/01,1990/01/02)"));
  EXPECT_EQ("=3", Run("getdevicevarhistory(Attached Devices,1990/01/01,2100/01/01)"));
  // No UPS since the start: no column is known.
  service.m_LoggedNames.clear();
  // With no logged names left, even a logged variable has no column and answers 3.
  EXPECT_EQ("=3", Run("getdevicevarhistory(Battery Voltage,1990/01/01,2100/01/01)"));
}

}  // namespace
