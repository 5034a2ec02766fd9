// Assembling one UPS reply from the bytes that come off the line, and
// splitting its data into fields. Works on byte buffers only, so it can be
// exercised without a link.
//
// A data reply is "^D", three decimal digits N and exactly N data
// characters; an acknowledgement is "^1". Bytes outside printable ASCII are
// line noise wherever they stand and are dropped. A reply is complete when
// its header matched and every declared character arrived; anything after
// that is trailing bytes (the UPS sends a carriage return), counted but not
// kept; a printable one among them marks the reply as damaged. A first kept character that does not fit the header, or length
// digits that are not digits, reject the reply for good.
#ifndef HBT_KELVANE_KELVANEREPLY_H
#define HBT_KELVANE_KELVANEREPLY_H

#include <cstddef>

#include "DataType.h"

namespace hbt {
namespace kelvane {

class CReplyReader {
 public:
  enum Status { rsIncomplete, rsComplete, rsRejected };

  // expectedHeader is "^D" for a data reply (three length digits follow)
  // or any other marker such as "^1" for a reply of the marker alone.
  // extraBytes is the number of trailing bytes to wait for once complete.
  CReplyReader(const char* expectedHeader, int extraBytes);

  void Feed(const void* data, std::size_t size);

  Status GetStatus() const { return m_Status; }
  // Complete, but fewer trailing bytes than expected have arrived yet.
  bool WantsTrailingBytes() const;
  // Complete, and printable characters came after it: the declared length
  // was damaged on the line (a lost length digit makes a long reply look
  // complete early, its fields shifted), so the reply cannot be trusted.
  bool HasTrailingData() const { return m_bTrailingData; }
  // Every byte fed, noise and trailing bytes included.
  std::size_t RawCount() const { return m_RawCount; }
  // The printable characters kept so far (never more than the reply).
  const tstring& Kept() const { return m_Kept; }
  // The fields of a complete reply: for a data reply its N data characters
  // split at commas, otherwise the whole marker. False (and no fields) for
  // a reply that is not complete.
  bool GetFields(StringList& fields) const;

 private:
  void Keep(char c);

  tstring m_Header;
  bool m_bDataReply;
  std::size_t m_ExtraBytes;
  std::size_t m_Target;  // characters that make the reply complete; 0 = not known yet
  std::size_t m_RawCount = 0;
  std::size_t m_Trailing = 0;
  bool m_bTrailingData = false;
  tstring m_Kept;
  Status m_Status = rsIncomplete;
};

// Splits text into fields at any of the separator characters. Empty fields
// stay, so there is always one field more than there are separators ("" is
// one empty field, "a,,b" is three). Nothing is trimmed.
void SplitFields(const char* text, std::size_t length, StringList& fields,
                 const char* separators);

}  // namespace kelvane
}  // namespace hbt

#endif
