// Strict reading of the mail server's replies.
//
// A reply is one or more lines, each ended by CR LF and at most 512
// characters long with its CR LF. Each line starts with the same three-digit
// code (first digit 2 to 5, second 0 to 5); every line but the last has "-"
// after the code, the last has a blank and its text, or nothing. Text may
// hold any character but NUL, CR and LF. A reply may have at most
// kMaxSmtpReplyLines lines.
#ifndef QUELLOR_EVENTS_SMTPREPLY_H
#define QUELLOR_EVENTS_SMTPREPLY_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kMaxSmtpReplyLine = 512;
constexpr std::size_t kMaxSmtpReplyLines = 100;
// The most bytes a reply can take: what a reader needs to hold at most.
constexpr std::size_t kMaxSmtpReplyBytes = kMaxSmtpReplyLine * kMaxSmtpReplyLines;

struct SmtpReply {
  int Code = 0;
  // The text of each line, without code, separator and line end.
  std::vector<std::string> Lines;
};

enum class SmtpReplyStatus {
  replyComplete,   // *reply is filled, *consumed bytes of input belong to it
  replyNeedMore,   // input holds no complete reply yet, and nothing wrong so far
  replyMalformed,  // input breaks the rules above
  replyTooLong,    // a line or the line count goes beyond the limits
};

// Reads the first reply at the start of input. Bytes after it (a server
// that sends ahead) are left for the next call.
SmtpReplyStatus ParseSmtpReply(std::string_view input, SmtpReply* reply, std::size_t* consumed);

#endif
