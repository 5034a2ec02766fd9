// Feeds arbitrary line bytes through reply assembly, field splitting and
// every field conversion, in arbitrary chunks, and checks what they promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "KelvaneConversions.h"
#include "KelvaneFrame.h"
#include "KelvaneReply.h"

namespace {

using namespace hbt;
using namespace hbt::kelvane;

// Aborts on a false condition, so each failed promise below shows up as a crash the fuzzer
// records.
void Check(bool condition) {
  if (!condition) std::abort();
}

void ConvertField(const std::string& field) {
  int number = 0;
  if (ParseInteger(field, &number)) {
    Check(ClampLineCount(number) >= 1 && ClampLineCount(number) <= kMaxLineCount);
    // Every listed code must give some text for any integer the field parses to, even one far out
    // of range.
    for (int code : {16, 17, 18, 19, 22, 76, 82, 87}) Check(EnumerationText(code, number) != nullptr);
  }
  double real = 0;
  if (ParseReal(field, &real)) {
    InputVoltageBands(real);
    OutputVoltageBands(real);
    FrequencyBands(real / 10);
    PowerBands(real);
  }
  // The date check applies to every field, parsed or not, so ParseDate must keep its fields in
  // these ranges on any input.
  const Date date = ParseDate(field);
  Check(date.nMonth >= 0 && date.nMonth <= 99 && date.nDay >= 0 && date.nDay <= 99 &&
        date.nYear >= 0 && date.nYear <= 9999);
  // The result is unused: each look-up runs for the sanitizers only.
  for (int code = 0; code <= 90; ++code) ConversionOf(code);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const char* header = (data[0] & 1) ? "^1" : "^D";
  // Bits 1 to 7 give -1 to 3; for example 0x07 gives 3 % 5 - 1 = 2, and header "^1".
  const int extra = static_cast<int>(data[0] >> 1) % 5 - 1;
  const size_t chunk = data[1] % 16 + 1;
  data += 2;
  size -= 2;

  CReplyReader reader(header, extra);
  // The last chunk may be short: 10 bytes in chunks of 4 are fed as 4, 4, 2.
  for (size_t pos = 0; pos < size; pos += chunk) {
    reader.Feed(data + pos, size - pos < chunk ? size - pos : chunk);
  }
  // The raw count must include every byte fed, kept or dropped.
  Check(reader.RawCount() == size);
  Check(reader.Kept().size() <= 5 + kMaxFrameBody);
  for (char c : reader.Kept()) Check(IsPrintable(static_cast<unsigned char>(c)));

  StringList fields;
  const bool complete = reader.GetFields(fields);
  Check(complete == (reader.GetStatus() == CReplyReader::rsComplete));
  Check(complete != fields.empty());
  for (const std::string& field : fields) {
    Check(field.find(',') == std::string::npos);
    ConvertField(field);
  }

  const std::string text(reinterpret_cast<const char*>(data), size);
  ConvertField(text);
  if (IsValidFrameBody(text.c_str())) {
    const std::string frame = BuildFrame("^S", text.c_str());
    // The length stops at the text's first NUL, as c_str() passed to BuildFrame does.
    Check(frame.size() == 5 + std::char_traits<char>::length(text.c_str()));
  }
  return 0;
}
