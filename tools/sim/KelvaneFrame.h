// Host frames of the Kelvane protocol as the UPS receives them:
//   "^P" <length> <body>   query, body = three-letter command
//   "^S" <length> <body>   set, body = three-letter command and its data
// <length> is the body length in decimal, at least three digits (leading
// zeros), more when the body is 1000 characters or longer. No terminator.
// Since every body starts with a letter, the length digits end at the first
// non-digit.
//
// And the UPS's replies: "^D" <three digits N> <N data characters> for a query,
// "^1" for an accepted set and "^0" for a refused one, each followed by the
// trailing bytes the UPS sends after every reply (a carriage return).
#ifndef QUELLOR_TOOLS_SIM_KELVANEFRAME_H
#define QUELLOR_TOOLS_SIM_KELVANEFRAME_H

#include <cstddef>
#include <string>
#include <vector>

namespace quellor::sim {

struct KelvaneRequest {
  char kind = 0;      // 'P' query, 'S' set
  std::string raw;    // the whole frame as received
  std::string body;   // command (and data, for a set)
  std::string Command() const { return body.substr(0, 3); }
  std::string Data() const { return body.size() > 3 ? body.substr(3) : std::string(); }
};

// Cuts the host's byte stream into frames. Bytes that cannot start or belong
// to a frame are handed back as noise, so the UPS resynchronises on the next
// "^P" or "^S" the way a real one would.
class KelvaneFrameReader {
 public:
  // A declared length above this is taken as line noise, not a frame.
  static constexpr size_t kMaxBody = 4096;

  struct Result {
    std::vector<KelvaneRequest> requests;
    std::vector<std::string> noise;
  };

  Result Feed(const std::string& bytes);
  bool HasPartial() const { return !buffer_.empty(); }
  // Drops a half-received frame and returns its bytes.
  std::string TakePartial();

 private:
  std::string buffer_;
};

// "^D" + three-digit length + data. Data longer than 999 characters cannot be
// framed and is cut to 999.
std::string KelvaneDataReply(const std::string& data);

// Splits at every comma; "a,,b" gives three fields, "" gives one empty field.
std::vector<std::string> SplitFields(const std::string& data);
std::string JoinFields(const std::vector<std::string>& fields);

}  // namespace quellor::sim

#endif  // QUELLOR_TOOLS_SIM_KELVANEFRAME_H
