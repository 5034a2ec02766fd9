#include "SmtpReply.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsValidCode(std::string_view line) {
  return line.size() >= 3 && line[0] >= '2' && line[0] <= '5' && line[1] >= '0' &&
         line[1] <= '5' && IsDigit(line[2]);
}

// One line without its CR LF: code, and whether more lines follow.
bool ParseLine(std::string_view line, int* code, bool* more, std::string* text) {
  if (!IsValidCode(line)) return false;
  if (line.find('\0') != std::string_view::npos) return false;
  if (line.find('\r') != std::string_view::npos) return false;
  *code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (line.size() == 3) {
    *more = false;
    text->clear();
    return true;
  }
  if (line[3] != '-' && line[3] != ' ') return false;
  *more = line[3] == '-';
  text->assign(line.substr(4));
  return true;
}

}  // namespace

SmtpReplyStatus ParseSmtpReply(std::string_view input, SmtpReply* reply, std::size_t* consumed) {
  SmtpReply parsed;
  std::size_t pos = 0;
  for (;;) {
    std::string_view rest = input.substr(pos);
    std::size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      // A line that no longer fits with its line end cannot become valid.
      if (!rest.empty()) {
        std::size_t room = rest.back() == '\r' ? kMaxSmtpReplyLine - 1 : kMaxSmtpReplyLine - 2;
        if (rest.size() > room) return SmtpReplyStatus::replyTooLong;
      }
      // Check what is there so far, so that garbage is refused at once.
      if (!rest.empty() && rest.back() != '\r' && rest.find('\r') != std::string_view::npos)
        return SmtpReplyStatus::replyMalformed;
      for (std::size_t i = 0; i < rest.size() && i < 3; ++i) {
        if (!IsDigit(rest[i])) return SmtpReplyStatus::replyMalformed;
      }
      return SmtpReplyStatus::replyNeedMore;
    }
    if (lf + 1 > kMaxSmtpReplyLine) return SmtpReplyStatus::replyTooLong;
    // A bare LF is not a line end.
    if (lf == 0 || rest[lf - 1] != '\r') return SmtpReplyStatus::replyMalformed;
    int code = 0;
    bool more = false;
    std::string text;
    if (!ParseLine(rest.substr(0, lf - 1), &code, &more, &text))
      return SmtpReplyStatus::replyMalformed;
    if (!parsed.Lines.empty() && code != parsed.Code) return SmtpReplyStatus::replyMalformed;
    if (parsed.Lines.size() >= kMaxSmtpReplyLines) return SmtpReplyStatus::replyTooLong;
    parsed.Code = code;
    parsed.Lines.push_back(std::move(text));
    pos += lf + 1;
    if (!more) break;
  }
  *reply = std::move(parsed);
  *consumed = pos;
  return SmtpReplyStatus::replyComplete;
}
