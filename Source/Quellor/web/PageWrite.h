// Small writes shared by the page functions.
#ifndef QUELLOR_WEB_PAGEWRITE_H
#define QUELLOR_WEB_PAGEWRITE_H

#include <cstring>

#include "webkit.h"

namespace pagewrite {

// The page's own markup (a page function's argument), as it stands.
inline void Markup(webs_t wp, const char* text) {
  if (text != nullptr) websWriteBlock(wp, text, std::strlen(text));
}

// "Error: <function>, <reason>!"; the result a page function then gives.
inline int Error(webs_t wp, const char* function, const char* reason) {
  websWrite(wp, "Error: %s, %s!", function, reason);
  return -1;
}

// "Error: <function>, <reason>, <outside text>!" with the text escaped.
inline int ErrorWith(webs_t wp, const char* function, const char* reason, const char* text) {
  websWrite(wp, "Error: %s, %s, ", function, reason);
  websWriteText(wp, text != nullptr ? text : "");
  websWrite(wp, "!");
  return -1;
}

}  // namespace pagewrite

#endif
