// A request's variables and the writes that compose its answer.
#include <strings.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Internal.h"

// The page's open file descriptor, if any, is closed together with the request record.
websRec::~websRec() {
  if (fileFd >= 0) ::close(fileFd);
}

namespace webkit {
namespace {

// Names that only the server sets; a query or form field of one of these
// names is dropped, so a client cannot pose as the server.
const std::set<std::string>& ServerNames() {
  // These are exactly the names that BuildVariables sets itself. AddField checks against this list
  // before it stores a query or form field.
  static const std::set<std::string> names = {
      "AUTH_TYPE",       "CONTENT_LENGTH",  "CONTENT_TYPE",    "DOCUMENT_ROOT",
      "GATEWAY_INTERFACE", "HTTP_ACCEPT",   "HTTP_HOST",       "HTTP_REFERER",
      "HTTP_USER_AGENT", "PATH_INFO",       "PATH_TRANSLATED", "QUERY_STRING",
      "REMOTE_ADDR",     "REMOTE_HOST",     "REMOTE_USER",     "REQUEST_METHOD",
      "REQUEST_URI",     "SCRIPT_NAME",     "SERVER_ADDR",     "SERVER_NAME",
      "SERVER_PORT",     "SERVER_PROTOCOL", "SERVER_SOFTWARE", "SERVER_URL"};
  return names;
}

// This is a linear search by exact, case-sensitive name. The pointer it returns stays valid only
// until a new variable is appended to symbols.
sym_t* FindSymbol(webs_t wp, const char* name) {
  for (auto& s : wp->symbols)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

// Each name and value lives in its own heap string, so the c_str pointers in symbols stay valid
// when the vectors grow. When a value is reassigned, the string may reallocate, so the symbol's
// value pointer is fetched again.
void SetVariable(webs_t wp, const std::string& name, const std::string& value) {
  for (std::size_t i = 0; i < wp->symbols.size(); ++i) {
    if (*wp->names[i] == name) {
      *wp->values[i] = value;
      wp->symbols[i].value = wp->values[i]->c_str();
      return;
    }
  }
  // A new name is appended at the end, which means symbols keeps the order in which variables were
  // first set.
  wp->names.push_back(std::make_unique<std::string>(name));
  wp->values.push_back(std::make_unique<std::string>(value));
  wp->symbols.push_back({wp->names.back()->c_str(), wp->values.back()->c_str()});
}

// Query fields go in before form fields, and SetVariable overwrites an existing name. With query
// "a=1" and a form body "a=2", the variable a ends up as "2".
void AddField(webs_t wp, const std::string& name, const std::string& value) {
  if (ServerNames().count(name)) return;
  SetVariable(wp, name, value);
}

// The header name is matched case-insensitively and the first match wins. An absent header gives
// "", just like an empty one.
std::string HeaderValue(const std::vector<std::pair<std::string, std::string>>& headers,
                        const char* name) {
  for (const auto& h : headers)
    if (strcasecmp(h.first.c_str(), name) == 0) return h.second;
  return "";
}

}  // namespace

bool IsServerVariableName(const std::string& name) { return ServerNames().count(name) != 0; }

// Server variables must be set before any field, so that AddField can drop client fields that
// reuse their names. The function ends by marking the variables as built.
void BuildVariables(webs_t wp, const std::string& remoteAddr, int serverPort,
                    const std::vector<std::pair<std::string, std::string>>& headers,
                    const std::vector<std::pair<std::string, std::string>>& queryFields) {
  Kit& kit = GetKit();
  SetVariable(wp, "GATEWAY_INTERFACE", "CGI/1.1");
  SetVariable(wp, "SERVER_SOFTWARE", "Quellor-webkit/1.0");
  SetVariable(wp, "SERVER_PROTOCOL", wp->version);
  SetVariable(wp, "SERVER_NAME", kit.host.empty() ? kit.ipaddr : kit.host);
  SetVariable(wp, "SERVER_ADDR", kit.ipaddr);
  SetVariable(wp, "SERVER_PORT", std::to_string(serverPort));
  SetVariable(wp, "REQUEST_METHOD", wp->method);
  // For path "/x" and query "a=1", the result is "/x?a=1". With no query, it is just "/x".
  SetVariable(wp, "REQUEST_URI", wp->query.empty() ? wp->path : wp->path + "?" + wp->query);
  SetVariable(wp, "PATH_INFO", wp->path);
  SetVariable(wp, "SCRIPT_NAME", wp->path);
  SetVariable(wp, "QUERY_STRING", wp->query);
  SetVariable(wp, "REMOTE_ADDR", remoteAddr);
  SetVariable(wp, "REMOTE_HOST", remoteAddr);
  SetVariable(wp, "DOCUMENT_ROOT", kit.defaultDir);
  if (!wp->userName.empty()) {
    SetVariable(wp, "REMOTE_USER", wp->userName);
    SetVariable(wp, "AUTH_TYPE", "Basic");
  }
  const std::pair<const char*, const char*> copied[] = {{"Host", "HTTP_HOST"},
                                                         {"User-Agent", "HTTP_USER_AGENT"},
                                                         {"Referer", "HTTP_REFERER"},
                                                         {"Accept", "HTTP_ACCEPT"}};
  for (const auto& c : copied) {
    std::string v = HeaderValue(headers, c.first);
    // An empty header sets no variable, so websTestVar reports it as absent.
    if (!v.empty()) SetVariable(wp, c.second, v);
  }
  if (!wp->contentType.empty()) SetVariable(wp, "CONTENT_TYPE", wp->contentType);
  // CONTENT_LENGTH is the size of the body that was received, not the value of the client's
  // header.
  if (wp->method == "POST") SetVariable(wp, "CONTENT_LENGTH", std::to_string(wp->body.size()));

  for (const auto& f : queryFields) AddField(wp, f.first, f.second);
  // The media type is the text before any ';', with trailing spaces removed. For example,
  // "application/x-www-form-urlencoded ; charset=utf-8" is compared as
  // "application/x-www-form-urlencoded".
  std::string type = wp->contentType.substr(0, wp->contentType.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (wp->method == "POST" && strcasecmp(type.c_str(), "application/x-www-form-urlencoded") == 0) {
    std::vector<std::pair<std::string, std::string>> formFields;
    // If the parse fails, no form field is added, but the query fields already added remain.
    if (ParseUrlEncoded(wp->body, formFields))
      for (const auto& f : formFields) AddField(wp, f.first, f.second);
  }
  wp->varsBuilt = true;
}

void websError(webs_t wp, int code, const std::string& message) {
  // Everything written so far is discarded, so the error page is the whole body.
  wp->out.clear();
  wp->replyType = "text/html";
  websWrite(wp, "<html><head><title>%d</title></head><body><h2>", code);
  websWriteText(wp, message.c_str());
  websWrite(wp, "</h2></body></html>\n");
  websDone(wp, code);
}

}  // namespace webkit

using webkit::FindSymbol;

const char* websGetVar(webs_t wp, const char* name, const char* defaultValue) {
  if (!wp || !name) return defaultValue;
  const sym_t* s = FindSymbol(wp, name);
  return s ? s->value : defaultValue;
}

int websTestVar(webs_t wp, const char* name) {
  return wp && name && FindSymbol(wp, name) ? 1 : 0;
}

// The output is formatted twice: a first pass on a copy of the va_list measures the length, and a
// second pass writes it. For "%d" with 42, n is 2.
int websWrite(webs_t wp, const char* fmt, ...) {
  if (!wp || !fmt) return -1;
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // A negative n from a format error appends nothing, and that n is returned to the caller.
  if (n > 0) {
    std::size_t old = wp->out.size();
    // One extra byte is made room for the terminating NUL that vsnprintf writes. The resize on the
    // next line trims it off again.
    wp->out.resize(old + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&wp->out[old], static_cast<std::size_t>(n) + 1, fmt, ap);
    wp->out.resize(old + static_cast<std::size_t>(n));
  }
  va_end(ap);
  return n;
}

int websWriteText(webs_t wp, const char* text) {
  if (!wp || !text) return 0;
  // The text is HTML-escaped, and the return value is the escaped length, not the input length.
  std::string escaped = webkit::HtmlEscape(text);
  wp->out += escaped;
  return static_cast<int>(escaped.size());
}

int websWriteBlock(webs_t wp, const char* buf, std::size_t len) {
  if (!wp || !buf) return 0;
  wp->out.append(buf, len);
  return static_cast<int>(len);
}

void websHeader(webs_t wp) {
  if (!wp) return;
  wp->replyType = "text/html";
  wp->out += "<html>\n";
}

void websFooter(webs_t wp) {
  if (wp) wp->out += "</html>\n";
}

void websDone(webs_t wp, int code) {
  // Only the first call counts. Later calls, including the one inside websError, leave the status
  // as it was.
  if (!wp || wp->done) return;
  // A code of zero or less is recorded as 200.
  wp->status = code > 0 ? code : 200;
  wp->done = true;
}

const char* websGetRequestUserName(webs_t wp) {
  // An empty user name is returned as null rather than "".
  if (!wp || wp->userName.empty()) return nullptr;
  return wp->userName.c_str();
}

// This resets the cursor shared with symNext. It returns null when there are no variables.
const sym_t* symFirst(webs_t wp) {
  if (!wp) return nullptr;
  wp->symCursor = 0;
  return wp->symbols.empty() ? nullptr : &wp->symbols[0];
}

const sym_t* symNext(webs_t wp) {
  if (!wp) return nullptr;
  // Once past the last symbol, the cursor is pinned at the end, so every further call returns null
  // until symFirst is called again.
  if (wp->symCursor + 1 >= wp->symbols.size()) {
    wp->symCursor = wp->symbols.size();
    return nullptr;
  }
  return &wp->symbols[++wp->symCursor];
}
