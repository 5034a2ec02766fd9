// Whether a request was sent from a page of this server. Browsers attach
// Basic credentials to any request for this server, whichever site's page
// made it, so a form must not run on a request another site caused. Such a
// request names that site in Origin (or, from older browsers and some
// navigations, only in Referer); requests from programs usually carry
// neither and are let through, as they hold no browser's credentials.
#include <strings.h>

#include <string>

#include "Internal.h"

namespace webkit {
namespace {

// The "host[:port]" of "scheme://host[:port][/path...]"; empty when the
// text is no such URL (the literal "null" of a sandboxed page among them).
std::string Authority(const std::string& url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string::npos || scheme == 0) return "";
  std::size_t begin = scheme + 3;
  std::size_t end = url.find_first_of("/?#", begin);
  std::string authority = url.substr(begin, end == std::string::npos ? end : end - begin);
  // Credentials in the URL would let "host@elsewhere" pass for "host".
  if (authority.find('@') != std::string::npos) return "";
  return authority;
}

}  // namespace

bool CameFromOtherSite(const char* host, const char* origin, const char* referer) {
  std::string source;
  if (origin != nullptr && *origin != '\0')
    source = origin;
  else if (referer != nullptr && *referer != '\0')
    source = referer;
  else
    return false;
  std::string authority = Authority(source);
  if (authority.empty() || host == nullptr || *host == '\0') return true;
  return strcasecmp(authority.c_str(), host) != 0;
}

}  // namespace webkit
