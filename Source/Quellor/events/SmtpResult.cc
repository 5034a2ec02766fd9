/*
 * Maps each SmtpResult code to a fixed English phrase for reports; every phrase is a string
 * literal, so the returned pointer needs no freeing.
 */
#include "SmtpResult.h"

const char* SmtpResultText(int result) {
  switch (result) {
    case smtpDone: return "sent";
    case smtpSystemError: return "socket error";
    case smtpNoAddress: return "server address unknown";
    case smtpBadText: return "address not allowed";
    case smtpClosed: return "connection closed by the server";
    case smtpBadReply: return "malformed reply";
    case smtpTimedOut: return "no answer in time";
    case smtpRefused: return "refused by the server";
    case smtpHelloRefused: return "HELO refused";
    case smtpReplyTooLong: return "reply too long";
    case smtpWrongState: return "no dialogue (greeting refused)";
    // Every other value lands here, including positive values and unlisted negatives such as -248.
    default: return "failed";
  }
}

