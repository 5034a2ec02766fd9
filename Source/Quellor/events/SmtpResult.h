// Results of the mail client's operations: 0 when done, a negative value
// otherwise. -1 is a failed system call (socket, connect, send, recv or
// poll), whose errno is traced where it happened.
#ifndef QUELLOR_EVENTS_SMTPRESULT_H
#define QUELLOR_EVENTS_SMTPRESULT_H

enum SmtpResult : int {
  smtpDone = 0,
  smtpSystemError = -1,
  smtpNoAddress = -241,      // the server name or address could not be resolved
  smtpBadText = -242,        // an address or name that must not go on the wire
  smtpClosed = -243,         // the server closed the connection
  smtpBadReply = -244,       // a reply that breaks the protocol's rules
  smtpTimedOut = -245,       // connect, send or a reply took longer than allowed
  smtpRefused = -246,        // MAIL, RCPT, DATA or the message was refused
  smtpHelloRefused = -247,   // HELO was not answered with 250
  smtpReplyTooLong = -250,   // a reply line or the reply beyond the limits
  smtpWrongState = -253,     // a command without an open dialogue, or connecting twice
};

// A short English description of result, for reports.
const char* SmtpResultText(int result);

#endif
