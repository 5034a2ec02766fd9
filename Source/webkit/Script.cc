// Page scripting: the text of an .asp page is written as it stands, and each
// <% ... %> block is run as statements of a small language:
//
//   statement := call [";"]
//   call      := name "(" [expr {"," expr}] ")"
//   expr      := "string" | 'string' | number | call | name
//
// A bare name is the request variable of that name (empty when absent). A
// call's value is what the page function gave with ejSetResult. The built-in
// write(...) writes its arguments through the HTML-escaping write.
#include <cctype>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "Internal.h"

namespace webkit {
namespace {

// Top-level calls run at depth 0 and each nested call adds 1. The chain f(g(h())) reaches depth 2,
// and the limit allows at most 17 calls nested inside one another.
const int kMaxDepth = 16;
const std::size_t kMaxArgs = 64;

// The map holds, for each page-function call in progress, a pointer to the string that receives
// its result. Entries exist only while that function runs.
std::map<int, std::string*>& Results() {
  static std::map<int, std::string*> results;
  return results;
}

int nextEid = 1;

class Block {
 public:
  Block(webs_t wp, std::string code) : wp_(wp), code_(std::move(code)) {}

  // Runs every statement; false with `error` set at the first fault.
  bool Run(std::string& error) {
    // Every statement must be a call. A bare name is an error, and the value of a top-level call
    // is thrown away.
    while (SkipSpace(), pos_ < code_.size()) {
      std::string name;
      if (!Name(name)) return Fail("statement expected", error);
      SkipSpace();
      if (!Peek('(')) return Fail("'(' expected after " + name, error);
      std::string value;
      if (!Call(name, value, 0, error)) return false;
      SkipSpace();
      // The semicolon is optional, so "a() b()" runs both calls.
      if (Peek(';')) ++pos_;
    }
    return true;
  }

 private:
  bool Fail(const std::string& what, std::string& error) {
    error = what;
    return false;
  }

  void SkipSpace() {
    while (pos_ < code_.size() && std::isspace(static_cast<unsigned char>(code_[pos_]))) ++pos_;
  }

  bool Peek(char c) const { return pos_ < code_.size() && code_[pos_] == c; }

  bool Name(std::string& name) {
    std::size_t start = pos_;
    if (pos_ < code_.size() &&
        (std::isalpha(static_cast<unsigned char>(code_[pos_])) || code_[pos_] == '_')) {
      ++pos_;
      while (pos_ < code_.size() &&
             (std::isalnum(static_cast<unsigned char>(code_[pos_])) || code_[pos_] == '_'))
        ++pos_;
    }
    name = code_.substr(start, pos_ - start);
    return !name.empty();
  }

  bool String(std::string& value, std::string& error) {
    // The quote character that opens the string is the one that closes it, so a single quote may
    // appear inside double quotes.
    char quote = code_[pos_++];
    value.clear();
    while (pos_ < code_.size() && code_[pos_] != quote) {
      char c = code_[pos_++];
      if (c == '\\' && pos_ < code_.size()) {
        char e = code_[pos_++];
        c = e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
      }
      value += c;
    }
    // A trailing lone backslash is also reported as unterminated, because the closing quote is
    // never reached.
    if (pos_ >= code_.size()) return Fail("unterminated string", error);
    ++pos_;
    return true;
  }

  // The number is kept as text and is not checked beyond its characters, so "1.2.3" is accepted as
  // it stands. A lone "-" is rejected.
  bool Number(std::string& value) {
    std::size_t start = pos_;
    if (Peek('-')) ++pos_;
    while (pos_ < code_.size() &&
           (std::isdigit(static_cast<unsigned char>(code_[pos_])) || code_[pos_] == '.'))
      ++pos_;
    value = code_.substr(start, pos_ - start);
    return value != "-" && !value.empty();
  }

  bool Expr(std::string& value, int depth, std::string& error) {
    SkipSpace();
    if (pos_ >= code_.size()) return Fail("value expected", error);
    char c = code_[pos_];
    if (c == '"' || c == '\'') return String(value, error);
    if (c == '-' || std::isdigit(static_cast<unsigned char>(c))) {
      if (!Number(value)) return Fail("bad number", error);
      return true;
    }
    std::string name;
    if (!Name(name)) return Fail(std::string("unexpected '") + c + "'", error);
    SkipSpace();
    // A name followed by '(' is a nested call, one level deeper. Otherwise the name reads the
    // request variable.
    if (Peek('(')) return Call(name, value, depth + 1, error);
    value = websGetVar(wp_, name.c_str(), "");
    return true;
  }

  bool Call(const std::string& name, std::string& value, int depth, std::string& error) {
    if (depth > kMaxDepth) return Fail("calls nested too deeply", error);
    ++pos_;   // '('
    std::vector<std::string> args;
    SkipSpace();
    if (Peek(')')) {
      ++pos_;
    } else {
      while (true) {
        std::string arg;
        if (!Expr(arg, depth, error)) return false;
        // The check runs after the next argument has been parsed, so a 65th argument fails only
        // once it has been read.
        if (args.size() >= kMaxArgs) return Fail("too many arguments", error);
        args.push_back(arg);
        SkipSpace();
        if (Peek(',')) {
          ++pos_;
          continue;
        }
        if (Peek(')')) {
          ++pos_;
          break;
        }
        return Fail("',' or ')' expected in call of " + name, error);
      }
    }
    return Invoke(name, args, value, error);
  }

  bool Invoke(const std::string& name, std::vector<std::string>& args, std::string& value,
              std::string& error) {
    value.clear();
    // write is matched before the function table, so a page function registered under that name is
    // never called. Its value is empty.
    if (name == "write") {
      for (const auto& a : args) websWriteText(wp_, a.c_str());
      return true;
    }
    auto& fns = GetKit().aspFunctions;
    auto it = fns.find(name);
    if (it == fns.end()) return Fail("undefined function " + name, error);
    std::vector<char*> argv;
    // The pointers point into the argument strings, which stay alive until after the call. The
    // list ends with a null entry.
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int eid = nextEid++;
    // The counter starts again at 1 once it is no longer positive, so an eid is always positive.
    if (nextEid <= 0) nextEid = 1;
    Results()[eid] = &value;
    try {
      // Arguments are evaluated before this point, so any nested calls have already finished and
      // removed their own entries.
      it->second(eid, wp_, static_cast<int>(args.size()), argv.data());
    } catch (...) {
      Results().erase(eid);
      Error("page function %s threw an exception", name.c_str());
      return Fail("page function " + name + " failed", error);
    }
    // The function's own return value is ignored. Only an exception stops the block.
    Results().erase(eid);
    // A function's own -1 already wrote its error line; the page goes on.
    return true;
  }

  webs_t wp_;
  std::string code_;
  std::size_t pos_ = 0;
};

void WriteScriptError(webs_t wp, const std::string& error) {
  websWrite(wp, "<b>Script error: ");
  websWriteText(wp, error.c_str());
  websWrite(wp, "</b>");
}

}  // namespace

// Text outside blocks is copied as it stands, without escaping. A faulty block writes its error,
// and the page then carries on after that block's %>.
void RunAspPage(webs_t wp, const std::string& page) {
  std::size_t pos = 0;
  while (pos < page.size()) {
    std::size_t open = page.find("<%", pos);
    if (open == std::string::npos) {
      websWriteBlock(wp, page.data() + pos, page.size() - pos);
      return;
    }
    websWriteBlock(wp, page.data() + pos, open - pos);
    // The first "%>" ends the block, even when it appears inside a quoted string.
    std::size_t close = page.find("%>", open + 2);
    if (close == std::string::npos) {
      WriteScriptError(wp, "unterminated <% block");
      return;
    }
    std::string error;
    // Each block is parsed on its own, so an error stops only the rest of that block.
    Block block(wp, page.substr(open + 2, close - open - 2));
    if (!block.Run(error)) WriteScriptError(wp, error);
    pos = close + 2;
  }
}

}  // namespace webkit

// An eid that is not in the map, because its call has already returned, is ignored. A null text
// gives an empty result.
void ejSetResult(int eid, const char* text) {
  auto& results = webkit::Results();
  auto it = results.find(eid);
  if (it != results.end()) *it->second = text ? text : "";
}
