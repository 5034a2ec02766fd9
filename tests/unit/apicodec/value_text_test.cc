// The text of one variable's value, as getvalue, the automatic updates and
// the data log show it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "APICmdCruncher.h"
#include "Identifiers.h"
#include "ReportCapture.h"

namespace {

using hbt::SDeviceVariableObject;

// The description's name, Battery Voltage, is what an error report gives as its source, as the
// identifier test expects. The count identifier defaults to the null identifier.
hbt::CDeviceVariableInformationObject Describe(hbt::DeviceVariableDataType type,
                                               const hbt::IDENTIFIER& countId = hbt::NULL_IDENTIFIER) {
  return hbt::CDeviceVariableInformationObject("Battery Voltage", "V", type, hbt::VAR_LOG,
                                               countId);
}

// Each of these builders sets one member of the value and leaves the others at their defaults.
SDeviceVariableObject Real(double value) {
  SDeviceVariableObject v;
  v.rValue = value;
  return v;
}

SDeviceVariableObject Int(int value) {
  SDeviceVariableObject v;
  v.nValue = value;
  return v;
}

SDeviceVariableObject Text(const char* value) {
  SDeviceVariableObject v;
  v.strValue = value;
  return v;
}

// Dates come out as month/day/year with two-digit month and day, so Day(1, 31, 2001) gives
// 01/31/2001.
SDeviceVariableObject Day(int month, int day, int year) {
  SDeviceVariableObject v;
  v.dateValue.nMonth = month;
  v.dateValue.nDay = day;
  v.dateValue.nYear = year;
  return v;
}

// GetArray is called even when there are no elements. The emptied-array cases show that a
// zero-length array is then formatted as the scalar, which gives {0}.
SDeviceVariableObject Elements(const std::vector<SDeviceVariableObject>& elements) {
  SDeviceVariableObject v;
  v.GetArray()->resize(static_cast<unsigned>(elements.size()));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    *(*v.GetArray())[static_cast<int>(i)] = elements[i];
  }
  return v;
}

// An index of -1 asks for the whole value, and a state of 0 means no state. The text is what the
// output must hold afterwards, empty on refusal.
struct ValueCase {
  const char* what;
  hbt::DeviceVariableDataType type;
  SDeviceVariableObject value;
  int index;
  int state;
  WebApiError result;
  const char* text;
};

// A nonzero state adds a {state} group and one pair of outer braces, so 13.6 with state 3 gives
// {{14}{3}}. A whole array puts each element in its own group, with the state inside the same
// outer braces: {{230}{231}{229}{3}}. Strings are trimmed, so " c " gives {c}, and {x} is not
// wrapped a second time. An index must lie from -1 to the last element, and a scalar takes none.
TEST(FormatDeviceVariableTest, EveryTypeScalarsArraysAndState) {
  const SDeviceVariableObject lines = Elements({Int(230), Int(231), Int(229)});
  const ValueCase cases[] = {
      {"real", hbt::dvdtReal, Real(13.6), -1, 0, RsltSuccess, "{14}"},
      {"real with state", hbt::dvdtReal, Real(13.6), -1, 3, RsltSuccess, "{{14}{3}}"},
      {"real enumerator", hbt::dvdtRealEnumerator, Real(49.7), -1, 2, RsltSuccess, "{{50}{2}}"},
      {"huge real", hbt::dvdtReal, Real(1e30), -1, 0, RsltSuccess, "{Overflow}"},
      {"integer", hbt::dvdtInteger, Int(230), -1, 0, RsltSuccess, "{230}"},
      {"integer enumerator", hbt::dvdtIntegerEnumerator, Int(-2), -1, 1, RsltSuccess,
       "{{-2}{1}}"},
      {"string", hbt::dvdtString, Text("On Line"), -1, 0, RsltSuccess, "{On Line}"},
      {"string with state", hbt::dvdtString, Text("On Line"), -1, 3, RsltSuccess,
       "{{On Line}{3}}"},
      {"string already a group", hbt::dvdtString, Text("{x}"), -1, 0, RsltSuccess, "{x}"},
      {"empty string", hbt::dvdtString, Text(""), -1, 0, RsltSuccess, "{}"},
      {"string enumerator", hbt::dvdtStringEnumerator, Text("Battery"), -1, 0, RsltSuccess,
       "{Battery}"},
      {"date", hbt::dvdtDate, Day(1, 31, 2001), -1, 0, RsltSuccess, "{01/31/2001}"},
      {"date with state", hbt::dvdtDate, Day(1, 31, 2001), -1, 3, RsltSuccess,
       "{{01/31/2001}{3}}"},
      {"array whole", hbt::dvdtInteger, lines, -1, 0, RsltSuccess, "{{230}{231}{229}}"},
      {"array whole with state", hbt::dvdtInteger, lines, -1, 3, RsltSuccess,
       "{{230}{231}{229}{3}}"},
      {"array element", hbt::dvdtInteger, lines, 1, 0, RsltSuccess, "{231}"},
      {"array element with state", hbt::dvdtInteger, lines, 1, 3, RsltSuccess, "{{231}{3}}"},
      {"array first element", hbt::dvdtInteger, lines, 0, 0, RsltSuccess, "{230}"},
      {"array last element", hbt::dvdtInteger, lines, 2, 0, RsltSuccess, "{229}"},
      {"array past the end", hbt::dvdtInteger, lines, 3, 0, RsltInvalidParameter, ""},
      {"array below -1", hbt::dvdtInteger, lines, -2, 3, RsltInvalidParameter, ""},
      {"scalar with index", hbt::dvdtInteger, Int(5), 0, 0, RsltInvalidParameter, ""},
      {"one-element array", hbt::dvdtInteger, Elements({Int(7)}), -1, 0, RsltSuccess, "{7}"},
      {"real array", hbt::dvdtReal, Elements({Real(49.6), Real(50.4)}), -1, 3, RsltSuccess,
       "{{50}{50}{3}}"},
      {"string array", hbt::dvdtString, Elements({Text("a b"), Text(" c ")}), -1, 0,
       RsltSuccess, "{{a b}{c}}"},
      {"date array element", hbt::dvdtDate, Elements({Day(1, 1, 2001), Day(12, 31, 2002)}), 1,
       0, RsltSuccess, "{12/31/2002}"},
      // An emptied element array leaves a scalar, which takes no index.
      {"emptied array", hbt::dvdtInteger, Elements({}), -1, 0, RsltSuccess, "{0}"},
      {"emptied array with index", hbt::dvdtInteger, Elements({}), 0, 0, RsltInvalidParameter,
       ""},
      // A bad index is found before the type: nothing is reported for it.
      {"identifier with bad index", hbt::dvdtIdentifier, Int(5), 4, 0, RsltInvalidParameter,
       ""},
  };
  for (const ValueCase& c : cases) {
    // The out text starts as "stale", so a refused case also shows that the output is cleared, not
    // just left alone.
    std::string out = "stale";
    EXPECT_EQ(CAPICmdCruncher::FormatDeviceVariable(Describe(c.type), hbt::IDUPS_BATTERY_VOLTAGE,
                                                    c.value, c.index, out, c.state),
              c.result)
        << c.what;
    EXPECT_EQ(out, c.text) << c.what;
  }
}

// The value is const here, and formatting a scalar must not create an element array on it, so
// pArray stays null.
TEST(FormatDeviceVariableTest, ScalarValueIsNotGivenAnArray) {
  const SDeviceVariableObject value = Int(230);
  std::string out;
  CAPICmdCruncher::FormatDeviceVariable(Describe(hbt::dvdtInteger), hbt::IDUPS_BATTERY_VOLTAGE,
                                        value, -1, out, 0);
  EXPECT_EQ(value.pArray, nullptr);
}

// Identifier values are refused both as a scalar and as an array, even with state 3. Each refusal
// records an error that names the description and the method.
TEST(FormatDeviceVariableTest, IdentifierValuesAreReportedAndRefused) {
  ReportCapture capture;
  for (const SDeviceVariableObject& value :
       {Int(1), Elements({Int(1), Int(2)})}) {
    std::string out = "stale";
    EXPECT_EQ(CAPICmdCruncher::FormatDeviceVariable(Describe(hbt::dvdtIdentifier),
                                                    hbt::ID_ALARMS, value, -1, out, 3),
              RsltGetNotSupported);
    EXPECT_EQ(out, "");
    EXPECT_EQ(capture.LastError(),
              "Error:Battery Voltage|CAPICmdCruncher::FormatDeviceVariable()|"
              "CDeviceVariableInformationObject has unknown type\n");
  }
}

}  // namespace
