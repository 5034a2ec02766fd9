// Feeds request lines from clients through the splitter and the encoders and
// checks the shapes every reader of the encoding relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "APICmdCruncher.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool HasDelimiter(const std::string& text) {
  return text.find_first_of("(),") != std::string::npos;
}

bool IsTrimmed(const std::string& text) {
  return text.empty() || (text.front() != ' ' && text.back() != ' ');
}

// Splits a list of two or more brace-free items back into the items.
std::vector<std::string> DecodeFlatList(const std::string& encoded) {
  std::vector<std::string> items;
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
  Require(found == !name.empty());
  Require(!HasDelimiter(name) && IsTrimmed(name));
  for (const std::string& arg : args) {
    Require(!arg.empty() && !HasDelimiter(arg) && IsTrimmed(arg));
  }

  static const CAPICmdCruncher cruncher;
  const ApiCommand command = cruncher.GetCmdId(name.c_str());
  Require(command >= cmdGetCmds && command <= cmdUnknown);

  const std::string reply = CAPICmdCruncher::BuildResultText(RsltSuccess, &args);
  Require(reply.rfind(args.empty() ? "=0" : "=0,", 0) == 0);
  if (args.empty()) Require(reply == "=0");

  bool braceFree = true;
  for (const std::string& arg : args) {
    if (arg.find_first_of("{}") != std::string::npos) braceFree = false;
  }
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
    Require(item.size() >= 2 && item.front() == '{' && item.back() == '}');
  }
  if (CAPICmdCruncher::IsDelimited(item.c_str())) {
    // Encoding an item again must not add another pair.
    Require(CAPICmdCruncher::Format(item.c_str()) == item);
  }
  const std::string nested = CAPICmdCruncher::SetOuterNesting(text.c_str(), depth);
  Require(nested == text || nested == "{" + text + "}");
}

void CheckNumbers(const uint8_t* data, std::size_t size) {
  if (size < sizeof(double)) return;
  double real;
  int whole;
  std::memcpy(&real, data, sizeof real);
  std::memcpy(&whole, data, sizeof whole);
  const std::string encodedReal = CAPICmdCruncher::Format(real);
  Require(encodedReal.size() <= 32 && encodedReal.front() == '{' && encodedReal.back() == '}');
  const std::string encodedWhole = CAPICmdCruncher::Format(whole);
  Require(std::strtol(encodedWhole.c_str() + 1, nullptr, 10) == whole);
  CAPICmdCruncher::FormatList(std::vector<double>{real, real});
  CAPICmdCruncher::FormatList(std::list<int>{whole});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Lines reach the interpreter as C strings: the first NUL ends them.
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string line = raw.substr(0, std::strlen(raw.c_str()));
  CheckSplit(line);
  CheckText(line, size ? static_cast<int8_t>(data[0]) % 8 : 0);
  CheckNumbers(data, size);
  return 0;
}
