#include "PnpParser.h"

#include <cstring>

namespace hbt {
namespace serial {

namespace {

// The marks of one form. In the 6-bit form every character is sent 0x20
// lower than its ASCII code; the text is shifted back when stored.
struct Marks {
  BYTE field;
  BYTE list;
  BYTE end;
  BYTE shift;
};

const BYTE kPlainBegin = '(';
const BYTE kSixBitBegin = 0x08;
const Marks kPlain = {'\\', ',', ')', 0x00};
const Marks kSixBit = {0x3C, 0x0C, 0x09, 0x20};

// Bytes after the begin mark that every identification has: two revision
// characters, three manufacturer characters, four product digits.
const std::size_t kFixedLength = 9;
const std::size_t kCompatibleIdLength = 7;
const std::size_t kClassNameMax = sizeof(SPNPData::ClassName) - 1;
const std::size_t kUserNameMax = sizeof(SPNPData::UserName) - 1;
const std::size_t kCompatibleMax =
    sizeof(SPNPData::CompatibleDevices) / sizeof(SPNPData::CompatibleDevices[0]);

BYTE HexDigit(BYTE c) {
  if (c >= '0' && c <= '9') return static_cast<BYTE>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<BYTE>(c - 'A' + 10);
  return static_cast<BYTE>(c & 0x0F);
}

class Scanner {
 public:
  Scanner(const BYTE* data, std::size_t length, const Marks& marks)
      : m_data(data), m_length(length), m_marks(marks) {}

  bool Has(std::size_t pos) const { return pos < m_length; }
  bool IsField(std::size_t pos) const { return Has(pos) && m_data[pos] == m_marks.field; }
  bool IsList(std::size_t pos) const { return Has(pos) && m_data[pos] == m_marks.list; }
  bool IsEnd(std::size_t pos) const { return Has(pos) && m_data[pos] == m_marks.end; }

  char Text(std::size_t pos) const { return static_cast<char>(m_data[pos] + m_marks.shift); }
  // Two digits, the first in the high four bits. Callers check Has(pos + 1).
  BYTE HexByte(std::size_t pos) const {
    const BYTE high = HexDigit(static_cast<BYTE>(m_data[pos] + m_marks.shift));
    const BYTE low = HexDigit(static_cast<BYTE>(m_data[pos + 1] + m_marks.shift));
    return static_cast<BYTE>((high << 4) | low);
  }
  WORD HexWord(std::size_t pos) const {
    return static_cast<WORD>(HexByte(pos) | (HexByte(pos + 2) << 8));
  }
  DWORD HexDword(std::size_t pos) const {
    return static_cast<DWORD>(HexWord(pos)) | (static_cast<DWORD>(HexWord(pos + 4)) << 16);
  }
  void CopyText(std::size_t pos, char* out, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) out[i] = Text(pos + i);
  }

  // Copies the text from pos up to the next field separator or end mark,
  // storing at most max characters. Returns the position of the stopping
  // mark, or the length when the data ends first.
  std::size_t CopyField(std::size_t pos, char* out, std::size_t max) const {
    std::size_t stored = 0;
    while (Has(pos) && !IsField(pos) && !IsEnd(pos)) {
      if (stored < max) out[stored++] = Text(pos);
      ++pos;
    }
    return pos;
  }

 private:
  const BYTE* m_data;
  std::size_t m_length;
  Marks m_marks;
};

// Position of the first begin mark that has its fixed bytes after it.
bool FindBegin(const BYTE* data, std::size_t length, std::size_t& begin) {
  for (std::size_t i = 0; i + kFixedLength < length; ++i) {
    if (data[i] == kPlainBegin || data[i] == kSixBitBegin) {
      begin = i;
      return true;
    }
  }
  return false;
}

// Each step parses one optional field starting at pos, which holds its
// separator, and returns false when the data ended inside it: nothing after
// a cut-off field is parsed.

bool ParseSerialNumber(const Scanner& in, std::size_t& pos, SPNPData& record) {
  if (!in.IsField(pos)) return true;
  if (!in.Has(pos + 1)) return false;
  if (in.IsField(pos + 1)) {  // empty field
    pos += 1;
    return true;
  }
  if (!in.Has(pos + 8)) return false;
  record.SerialNumber = in.HexDword(pos + 1);
  pos += 9;
  return true;
}

bool ParseClassName(const Scanner& in, std::size_t& pos, SPNPData& record) {
  if (!in.IsField(pos)) return true;
  pos = in.CopyField(pos + 1, record.ClassName, kClassNameMax);
  return in.Has(pos);
}

bool ParseCompatibleDevices(const Scanner& in, std::size_t& pos, SPNPData& record) {
  if (!in.IsField(pos)) return true;
  if (!in.Has(pos + 1)) return false;
  if (in.IsField(pos + 1)) {  // empty list
    pos += 1;
    return true;
  }
  std::size_t item = pos + 1;
  std::size_t count = 0;
  for (;;) {
    const std::size_t after = item + kCompatibleIdLength;
    if (!in.Has(after)) return false;
    // The last identifier is followed by the next field or the end of the
    // string rather than by a list separator.
    const bool more = in.IsList(after);
    if (!more && !in.IsField(after) && !in.IsEnd(after)) break;
    if (count < kCompatibleMax) {
      SPNPCompatibleDevice& device = record.CompatibleDevices[count];
      in.CopyText(item, device.Manufacturer, sizeof(device.Manufacturer));
      device.Product = in.HexWord(item + 3);
    }
    ++count;
    if (!more) {
      item = after;
      break;
    }
    item = after + 1;
  }
  pos = item;
  return true;
}

bool ParseUserName(const Scanner& in, std::size_t& pos, SPNPData& record) {
  if (!in.IsField(pos)) return true;
  pos = in.CopyField(pos + 1, record.UserName, kUserNameMax);
  return in.Has(pos);
}

void ParseChecksum(const Scanner& in, std::size_t pos, SPNPData& record) {
  if (!in.IsField(pos) || !in.Has(pos + 1) || in.IsEnd(pos + 1)) return;
  if (!in.Has(pos + 2)) return;
  record.Checksum = in.HexByte(pos + 1);
}

}  // namespace

bool ParsePnpData(const BYTE* data, std::size_t length, SPNPData& record) {
  std::memset(&record, 0, sizeof(record));
  std::size_t begin = 0;
  if (data == nullptr || !FindBegin(data, length, begin)) return false;

  const Scanner in(data, length, data[begin] == kPlainBegin ? kPlain : kSixBit);
  std::size_t pos = begin + 1;
  record.Revision[0] = static_cast<BYTE>(data[pos] & 0x3F);
  record.Revision[1] = static_cast<BYTE>(data[pos + 1] & 0x3F);
  in.CopyText(pos + 2, record.Manufacturer, sizeof(record.Manufacturer));
  record.Product = in.HexWord(pos + 5);
  pos += kFixedLength;

  if (ParseSerialNumber(in, pos, record) && ParseClassName(in, pos, record) &&
      ParseCompatibleDevices(in, pos, record) && ParseUserName(in, pos, record)) {
    ParseChecksum(in, pos, record);
  }
  return true;
}

}  // namespace serial
}  // namespace hbt
