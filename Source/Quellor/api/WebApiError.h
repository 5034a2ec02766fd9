// Result codes of the command API: the number after "=" in every reply.
#ifndef QUELLOR_API_WEBAPIERROR_H
#define QUELLOR_API_WEBAPIERROR_H

enum WebApiError {
  RsltSuccess = 0,
  RsltParsingError = 1,
  RsltInvalidFunction = 2,
  RsltInvalidParameter = 3,
  RsltInvalidParameterCount = 4,
  RsltUnknownUsername = 5,
  RsltInvalidPassword = 6,
  RsltNotLoggedIn = 7,
  RsltGetNotSupported = 8,
  RsltInvalidDeviceData = 9,
  RsltDeviceUnavailable = 10,
  RsltDeviceError = 11,
  RsltDatabaseUnavailable = 12,
  RsltDatabaseCorrupt = 13,
  RsltNoSession = 14,
};

// The text a client gets from "geterrortext" for a result code, or null for
// the codes that have none (13, 14 and every number outside the table).
const char* GetWebApiErrorText(int code);

#endif
