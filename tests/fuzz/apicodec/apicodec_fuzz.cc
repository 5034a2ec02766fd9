// Feeds request lines from clients through the splitter and the encoders and
// checks the shapes every reader of the encoding relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "APICmdCruncher.h"
#include "QLRException.h"

namespace {

// Aborting makes libFuzzer record the current input as a crash, so every failed expectation below
// is kept as a reproducer.
void Require(bool condition) {
  if (!condition) std::abort();
}

bool HasDelimiter(const std::string& text) {
  return text.find_first_of("(),") != std::string::npos;
}

// An empty string counts as trimmed; only spaces are checked at the ends, so a tab at either end
// still passes.
bool IsTrimmed(const std::string& text) {
  return text.empty() || (text.front() != ' ' && text.back() != ' ');
}

// Splits a list of two or more brace-free items back into the items.
std::vector<std::string> DecodeFlatList(const std::string& encoded) {
  std::vector<std::string> items;
  // Each item must sit in its own braces with nothing between items, and the first '}' closes an
  // item because items carry no braces; for example "{{a}{b}}" gives inner "{a}{b}" and then "a"
  // and "b".
  Require(encoded.size() >= 2 && encoded.front() == '{' && encoded.back() == '}');
  const std::string inner = encoded.substr(1, encoded.size() - 2);
  std::size_t at = 0;
  while (at < inner.size()) {
    Require(inner[at] == '{');
    const std::size_t close = inner.find('}', at);
    Require(close != std::string::npos);
    items.push_back(inner.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  return items;
}

void CheckSplit(const std::string& line) {
  std::string name;
  std::list<std::string> args;
  const bool found = CAPICmdCruncher::ParseCommand(line.c_str(), name, args);
  // Whether a command was found must agree exactly with whether a name came back.
  Require(found == !name.empty());
  Require(!HasDelimiter(name) && IsTrimmed(name));
  for (const std::string& arg : args) {
    Require(!arg.empty() && !HasDelimiter(arg) && IsTrimmed(arg));
  }

  // Static, so the cruncher is built once and shared by all inputs.
  static const CAPICmdCruncher cruncher;
  const ApiCommand command = cruncher.GetCmdId(name.c_str());
  // Any name, including junk or empty, must map into the enumeration between cmdGetCmds and
  // cmdUnknown.
  Require(command >= cmdGetCmds && command <= cmdUnknown);

  const std::string reply = CAPICmdCruncher::BuildResultText(RsltSuccess, &args);
  // rfind at position 0 is a prefix test: with arguments {"x"} the reply must start "=0,", and
  // with none it must be exactly "=0".
  Require(reply.rfind(args.empty() ? "=0" : "=0,", 0) == 0);
  if (args.empty()) Require(reply == "=0");

  bool braceFree = true;
  for (const std::string& arg : args) {
    if (arg.find_first_of("{}") != std::string::npos) braceFree = false;
  }
  // The flat decoder only understands brace-free items, so the round trip is checked only for
  // those lists of two or more.
  if (braceFree && args.size() >= 2) {
    const std::vector<std::string> decoded = DecodeFlatList(CAPICmdCruncher::FormatList(args));
    Require(decoded == std::vector<std::string>(args.begin(), args.end()));
  }
}

void CheckText(const std::string& text, int depth) {
  const std::string item = CAPICmdCruncher::Format(text.c_str());
  // Unbalanced texts such as "}{" pass as one group; anything without an
  // opening brace is always enclosed.
  if (text.find('{') == std::string::npos) {
    // For example "ab" must come back as "{ab}".
    Require(item.size() >= 2 && item.front() == '{' && item.back() == '}');
  }
  if (CAPICmdCruncher::IsDelimited(item.c_str())) {
    // Encoding an item again must not add another pair.
    Require(CAPICmdCruncher::Format(item.c_str()) == item);
  }
  const std::string nested = CAPICmdCruncher::SetOuterNesting(text.c_str(), depth);
  // Whatever the depth, the outer nesting adds at most one pair of braces around the text.
  Require(nested == text || nested == "{" + text + "}");
}

void CheckNumbers(const uint8_t* data, std::size_t size) {
  // Both numbers are read from the same leading bytes, so eight bytes cover the double and the
  // int.
  if (size < sizeof(double)) return;
  double real;
  int whole;
  std::memcpy(&real, data, sizeof real);
  std::memcpy(&whole, data, sizeof whole);
  const std::string encodedReal = CAPICmdCruncher::Format(real);
  // The whole item, braces included, must fit in 32 characters, even for NaN or infinity.
  Require(encodedReal.size() <= 32 && encodedReal.front() == '{' && encodedReal.back() == '}');
  const std::string encodedWhole = CAPICmdCruncher::Format(whole);
  // Parsing starts past the '{' and strtol stops at '}'; for example -5 gives "{-5}" and reads
  // back as -5.
  Require(std::strtol(encodedWhole.c_str() + 1, nullptr, 10) == whole);
  // These results are not checked; the calls only have to finish without crashing.
  CAPICmdCruncher::FormatList(std::vector<double>{real, real});
  CAPICmdCruncher::FormatList(std::list<int>{whole});
}

void CheckDate(const std::string& line, const uint8_t* data, std::size_t size) {
  // The -7 sentinels show whether a rejected line still wrote into the date.
  hbt::Date date{-7, -7, -7};
  const bool valid = CAPICmdCruncher::BuildDateStruct(line.c_str(), date);
  // The MM/DD/YYYY shape: ten characters with slashes at positions 2 and 5, as in "12/31/1999".
  const bool shaped = line.size() == 10 && line[2] == '/' && line[5] == '/';
  if (!shaped) Require(!valid && date.nMonth == -7 && date.nDay == -7 && date.nYear == -7);
  if (valid) {
    Require(date.nMonth >= 1 && date.nMonth <= 12 && date.nDay >= 1 && date.nDay <= 31);
    hbt::Date again{0, 0, 0};
    const std::string item = CAPICmdCruncher::Format(date);
    // Years of one to four digits come back the same way they went out.
    if (date.nYear >= 0 && date.nYear <= 9999) {
      // The braces are stripped so that the encoded date is parsed again as a bare line.
      Require(CAPICmdCruncher::BuildDateStruct(item.substr(1, item.size() - 2).c_str(), again));
      Require(again.nMonth == date.nMonth && again.nDay == date.nDay && again.nYear == date.nYear);
    }
  }
  // Raw bytes give arbitrary field values, which must still encode as a braced item.
  if (size >= sizeof(hbt::Date)) {
    hbt::Date any;
    std::memcpy(&any, data, sizeof any);
    Require(CAPICmdCruncher::Format(any).front() == '{');
  }
}

// Ranges and values built from the input bytes; the types stay within the
// enumerations, as the device model guarantees.
void CheckDeviceData(const uint8_t* data, std::size_t size) {
  if (size < 2 + 2 * sizeof(double)) return;
  const auto type = static_cast<hbt::DeviceVariableDataType>(data[0] % 8);
  const auto rangeType = static_cast<hbt::RangeType>(data[1] % 4);
  hbt::Range range;
  range.Type = rangeType;
  std::memcpy(&range.Min.rValue, data + 2, sizeof(double));
  std::memcpy(&range.Max.rValue, data + 2 + sizeof(double), sizeof(double));
  try {
    // The exception is thrown as a pointer; the unique_ptr deletes it.
    CAPICmdCruncher::FormatList(hbt::RangeList{range, range}, type);
  } catch (CQLRException* thrown) {
    std::unique_ptr<CQLRException> owned(thrown);
  }

  if (type == hbt::dvdtIdentifier) return;  // reported, not formatted
  hbt::SDeviceVariableObject value;
  std::memcpy(&value.rValue, data + 2, sizeof(double));
  value.strValue.assign(reinterpret_cast<const char*>(data), size);
  // A count from 0 to 4, where 0 leaves the value a scalar.
  const unsigned count = data[1] % 5;
  if (count) {
    const hbt::SDeviceVariableObject element = value;
    value.GetArray()->resize(count);
    for (unsigned i = 0; i < count; ++i) *(*value.GetArray())[static_cast<int>(i)] = element;
  }
  const hbt::CDeviceVariableInformationObject description("Fuzz", "", type, hbt::VAR_LOG,
                                                          hbt::NULL_IDENTIFIER);
  // The signed cast and C++ remainder give an index from -5 to 5; byte 0xFF gives -1, which is
  // accepted, while 0xFE gives -2, which must fail.
  const int index = static_cast<int8_t>(data[size - 1]) % 6;
  std::string out;
  const WebApiError result = CAPICmdCruncher::FormatDeviceVariable(
      description, hbt::NULL_IDENTIFIER, value, index, out, data[0] % 4);
  const bool indexFits = index == -1 || (index >= 0 && index < static_cast<int>(count));
  Require(result == (indexFits ? RsltSuccess : RsltInvalidParameter));
  // Output is written exactly when the index is accepted.
  Require(indexFits != out.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Lines reach the interpreter as C strings: the first NUL ends them.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  // strlen stops at the first NUL, so "ab\0cd" becomes "ab".
  const std::string line = raw.substr(0, std::strlen(raw.c_str()));
  CheckSplit(line);
  // The depth comes from the signed first byte, -7 to 7, and is 0 for empty input.
  CheckText(line, size ? static_cast<int8_t>(data[0]) % 8 : 0);
  CheckNumbers(data, size);
  CheckDate(line, data, size);
  CheckDeviceData(data, size);
  return 0;
}
