// What the program plugs into the web server kit: the status notice URL
// handlers, its own error and trace sinks (declared in webkit.h), which
// send the kit's messages to the daemon's trace, and the page that refuses
// a logged-in user a page of the administrators (websAccessDenied). They replace the kit's weak
// defaults at link time; the daemon's set-up refers to the URL handlers,
// which brings this unit, and with it the sinks, into the program. The CGI
// hooks and the access rule are the kit's own.
#ifndef QUELLOR_WEB_KITHOOKS_H
#define QUELLOR_WEB_KITHOOKS_H

#include "webkit.h"

// "/UPS": passes the request on (0) when a UPS device is in use (no
// contact-closure mode, a device object exists); otherwise answers (1)
// with a notice page showing the last error text.
int UPSHandler(webs_t wp, char_t* urlPrefix, char_t* webDir, int arg, char_t* url,
               char_t* path, char_t* query);
// "/CC": passes the request on in contact-closure mode; otherwise answers
// with the "No Contact Closure UPS Connected" notice page.
int CCHandler(webs_t wp, char_t* urlPrefix, char_t* webDir, int arg, char_t* url, char_t* path,
              char_t* query);

// The strings of a null-ended table end to end, each with its NUL, then
// one more NUL, in one block from the kit allocator (bfree it); null when
// the allocation fails.
char_t* tableToBlock(char_t** table);

#endif
