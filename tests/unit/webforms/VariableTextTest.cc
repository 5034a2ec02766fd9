// Values as the device pages show them: default formats, the page's format
// for the one value, units, and the escaping of what the UPS reports.
#include <gtest/gtest.h>

#include <string>

#include "VariableInformation.h"
#include "VariableText.h"

namespace {

using hbt::CDeviceVariableInformationObject;

// The variable is named "V" with the given unit and type; the `unknown` flag the call sets is
// ignored.
std::string Markup(hbt::DeviceVariableDataType type, const char* unit,
                   const hbt::SDeviceVariableObject& value, const char* format = nullptr) {
  CDeviceVariableInformationObject info("V", unit, type, 0, hbt::NULL_IDENTIFIER);
  bool unknown = false;
  return webvalue::ValueMarkup(info, value, format, unknown);
}

hbt::SDeviceVariableObject Real(double r) {
  hbt::SDeviceVariableObject v;
  v.rValue = r;
  return v;
}

hbt::SDeviceVariableObject Int(int n) {
  hbt::SDeviceVariableObject v;
  v.nValue = n;
  return v;
}

hbt::SDeviceVariableObject Text(const char* s) {
  hbt::SDeviceVariableObject v;
  v.strValue = s;
  return v;
}

// By default a real is shown as a whole number (230.4 gives 230), and the unit follows after one
// space unless it is empty. An empty string shows as &nbsp; unless the page gives a format.
TEST(VariableText, DefaultsAndUnits) {
  EXPECT_EQ("230 V", Markup(hbt::dvdtReal, "V", Real(230.4)));
  EXPECT_EQ("230", Markup(hbt::dvdtReal, "", Real(230.4)));
  EXPECT_EQ(" 5 %", Markup(hbt::dvdtRealEnumerator, "%", Real(5)));
  EXPECT_EQ("42 min", Markup(hbt::dvdtInteger, "min", Int(42)));
  EXPECT_EQ("&nbsp;", Markup(hbt::dvdtString, "", Text("")));
  EXPECT_EQ("", Markup(hbt::dvdtString, "", Text(""), "%s"));
  EXPECT_EQ("On Line", Markup(hbt::dvdtStringEnumerator, "", Text("On Line")));
  hbt::SDeviceVariableObject date;
  date.dateValue = {7, 4, 2003};
  EXPECT_EQ("07/04/2003", Markup(hbt::dvdtDate, "", date));
  EXPECT_EQ("Warning: aspPrintUPSVariable, unknown data type. u",
            Markup(hbt::dvdtIdentifier, "u", Int(1)));
}

// The reported value and the unit are escaped, while markup written in the page's format is kept.
TEST(VariableText, OutsideTextIsEscaped) {
  EXPECT_EQ("&lt;script&gt;&amp; &lt;b&gt;", Markup(hbt::dvdtString, "<b>", Text("<script>&")));
  EXPECT_EQ("<i>&lt;x&gt;</i>", Markup(hbt::dvdtString, "", Text("<x>"), "<i>%s</i>"));
}

TEST(VariableText, PageFormats) {
  EXPECT_EQ("230.4 V", Markup(hbt::dvdtReal, "V", Real(230.4), "%5.1f"));
  EXPECT_EQ("[0042] 100%", Markup(hbt::dvdtInteger, "", Int(42), "[%04d] 100%%"));
  EXPECT_EQ("2a", Markup(hbt::dvdtInteger, "", Int(42), "%x"));
  EXPECT_EQ("Mod", Markup(hbt::dvdtString, "", Text("Model"), "%.3s"));
}

// Each format that is refused gives the default text: a second conversion, %n, a length modifier,
// *, an oversized width or precision, no conversion or an unfinished one, or a conversion that
// does not suit the value's kind.
TEST(VariableText, UnusableFormatsFallBackToTheDefault) {
  for (const char* format :
       {"%s", "%d %d", "%n", "%ld", "%*d", "%1000d", "%.1000f", "no value", "%", "%5", "%f"}) {
    EXPECT_EQ("42", Markup(hbt::dvdtInteger, "", Int(42), format)) << format;
  }
  EXPECT_EQ("230", Markup(hbt::dvdtReal, "", Real(230.4), "%d"));
  EXPECT_EQ("abc", Markup(hbt::dvdtString, "", Text("abc"), "%d"));
}

TEST(VariableText, SplitFormat) {
  webvalue::FormatParts parts;
  // The format is split around its single conversion, and %% in the text on either side becomes
  // one %. "100%%" has no conversion, so it is refused.
  ASSERT_TRUE(webvalue::SplitFormat("a%%b%-+ #08.3fc%%", webvalue::ValueKind::kReal, parts));
  EXPECT_EQ("a%b", parts.before);
  EXPECT_EQ("%-+ #08.3f", parts.conversion);
  EXPECT_EQ("c%", parts.after);
  EXPECT_FALSE(webvalue::SplitFormat("100%%", webvalue::ValueKind::kReal, parts));
}

}  // namespace
