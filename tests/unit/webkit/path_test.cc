// The one canonical form of a request path, and the escaping write's text.
#include <gtest/gtest.h>

#include <string>

#include "webkit.h"

namespace {

// Runs of slashes and lone dot segments collapse. Escapes, an escaped slash included, are decoded
// a single time, so %252e ends as %2e. A plus sign and dots inside a name are kept.
TEST(CanonicalPath, CollapsesAndDecodesOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/"},
      {"/a/b.asp", "/a/b.asp"},
      {"//Admin/x.asp", "/Admin/x.asp"},
      {"/./Admin/x.asp", "/Admin/x.asp"},
      {"/Admin/./", "/Admin/"},
      {"/Admin/.", "/Admin/"},
      {"/a///b//", "/a/b/"},
      {"/%41dmin/%78.asp", "/Admin/x.asp"},
      {"/a%2fb", "/a/b"},
      {"/a%252e%252e/b", "/a%2e%2e/b"},   // decoded once only
      {"/a+b", "/a+b"},
      {"/a..b/c", "/a..b/c"},
      {"/...", "/..."},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(webkit::CanonicalPath(c.first, out)) << c.first;
    EXPECT_EQ(c.second, out) << c.first;
  }
}

// Refused: any dot-dot segment, before or after decoding, a NUL, a truncated or non-hex escape, an
// empty path, or one not starting with a literal slash.
TEST(CanonicalPath, RefusesDotDotNulAndBadEscapes) {
  for (const char* raw : {"/..", "/../x", "/a/../b", "/a/%2e%2e/b", "/a/%2E%2e", "/a%2f..%2fb",
                          "/a%00b", "/a%0", "/a%g0", "", "a/b", "%2fa"}) {
    std::string out = "unchanged";
    EXPECT_FALSE(webkit::CanonicalPath(raw, out)) << raw;
  }
}

TEST(HtmlEscape, EscapesMarkupCharacters) {
  EXPECT_EQ("&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;",
            webkit::HtmlEscape("<script>\"a\" & 'b'</script>"));
  EXPECT_EQ("plain text 123", webkit::HtmlEscape("plain text 123"));
}

}  // namespace
