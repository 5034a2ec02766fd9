/*
 * Implements the Kelvane frame reader plus reply and field helpers. buffer_ carries an unfinished
 * frame from one Feed call to the next; TakePartial hands it back and empties it. KelvaneDataReply
 * builds the "^D" reply, and SplitFields and JoinFields convert between comma lists and vectors.
 */
#include "KelvaneFrame.h"

#include <cctype>
#include <cstdio>

namespace quellor::sim {

KelvaneFrameReader::Result KelvaneFrameReader::Feed(const std::string& bytes) {
  Result result;
  buffer_ += bytes;
  // Each pass removes a noise run or a whole frame from the front of buffer_, or breaks to wait
  // for more bytes.
  for (;;) {
    size_t caret = buffer_.find('^');
    if (caret == std::string::npos) {
      if (!buffer_.empty()) result.noise.push_back(buffer_);
      buffer_.clear();
      break;
    }
    if (caret > 0) {
      result.noise.push_back(buffer_.substr(0, caret));
      buffer_.erase(0, caret);
    }
    // A lone trailing '^' is kept, since the next byte decides whether it starts a frame.
    if (buffer_.size() < 2) break;
    char kind = buffer_[1];
    // Only the caret is dropped before rescanning, so "^^P003ST1" gives noise "^" and then the
    // frame "^P003ST1".
    if (kind != 'P' && kind != 'S') {
      result.noise.push_back(buffer_.substr(0, 1));
      buffer_.erase(0, 1);
      continue;
    }
    size_t digitsEnd = 2;
    while (digitsEnd < buffer_.size() && std::isdigit(static_cast<unsigned char>(buffer_[digitsEnd])))
      ++digitsEnd;
    size_t digits = digitsEnd - 2;
    // Five digits already exceed kMaxBody, so a longer run cannot be a frame.
    bool tooLong = digits > 5;
    // Digits reaching the buffer end may still continue, so the length is not known yet.
    if (digitsEnd == buffer_.size() && !tooLong) break;  // the length may go on
    size_t length = tooLong ? kMaxBody + 1 : 0;
    if (!tooLong)
      for (size_t i = 2; i < digitsEnd; ++i) length = length * 10 + static_cast<size_t>(buffer_[i] - '0');
    // Fewer than three digits cannot be a frame: "^P12AB" yields noise "^P12", and scanning
    // resumes at "AB".
    if (digits < 3 || length > kMaxBody) {
      result.noise.push_back(buffer_.substr(0, digitsEnd));
      buffer_.erase(0, digitsEnd);
      continue;
    }
    // Declared body not fully here yet; the frame stays buffered.
    if (buffer_.size() < digitsEnd + length) break;
    KelvaneRequest request;
    request.kind = kind;
    request.raw = buffer_.substr(0, digitsEnd + length);
    request.body = buffer_.substr(digitsEnd, length);
    buffer_.erase(0, digitsEnd + length);
    result.requests.push_back(std::move(request));
  }
  return result;
}

std::string KelvaneFrameReader::TakePartial() {
  std::string partial;
  partial.swap(buffer_);
  return partial;
}

std::string KelvaneDataReply(const std::string& data) {
  std::string body = data.size() > 999 ? data.substr(0, 999) : data;
  char length[8];
  // "%03zu" zero-pads to three digits: data "42" gives "^D00242".
  std::snprintf(length, sizeof length, "%03zu", body.size());
  return "^D" + std::string(length) + body;
}

std::vector<std::string> SplitFields(const std::string& data) {
  // Starts with one empty field, so each comma adds exactly one more field.
  std::vector<std::string> fields(1);
  for (char c : data) {
    if (c == ',')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += fields[i];
  }
  return out;
}

}  // namespace quellor::sim
