// The text of one notice as it travels between DATA and the end mark, and
// the checks that keep settings text from reshaping the dialogue or the
// headers.
//
// Every line of the message ends in CR LF. The headers are exactly "To:",
// "From:", "Date:" and "Subject:", each followed directly by its value (no
// blank after the colon), then an empty line and the body. The body's line
// breaks (LF, CR LF or a lone CR) are sent as CR LF and a body line that
// begins with "." gets one more "." in front, so no body line can end the
// message early.
#ifndef QUELLOR_EVENTS_MAILMESSAGE_H
#define QUELLOR_EVENTS_MAILMESSAGE_H

#include <cstddef>
#include <string>

// The longest address accepted: a path of 256 characters with its angle
// brackets, the limit of the mail protocol.
constexpr std::size_t kMaxMailAddressLength = 254;

// True when address can go into "MAIL FROM: <...>", "RCPT TO: <...>" and a
// header line as it is: at most kMaxMailAddressLength characters, no
// control character (CR and LF included), no DEL, no blank and no angle
// bracket. Otherwise false with the reason in *why.
bool IsSafeMailAddress(const std::string& address, std::string* why);

// True when name can follow HELO as it is: 1 to 255 characters, none of
// them a control character, DEL or blank. Otherwise false with the reason.
bool IsSafeServerName(const std::string& name, std::string* why);

// text with every CR, LF and other control character replaced by a blank,
// for a header value. *changed tells whether anything was replaced.
std::string SafeHeaderText(const std::string& text, bool* changed);

struct MailFields {
  std::string To;
  std::string From;
  std::string Date;
  std::string Subject;
  std::string Body;
};

// The message text. To, From, Date and Subject must already be safe (see
// above); the body may hold any line breaks.
std::string BuildMailText(const MailFields& fields);

#endif
