// The Basic credentials of an Authorization header.
#include <gtest/gtest.h>

#include <string>

#include "WebFixture.h"
#include "webkit.h"

namespace {

using webtest::Base64;

// Each case pairs a header with whether it is accepted and the user and password it must give. The
// split is at the first colon only, so the token's password keeps its later colon and its blank.
TEST(BasicAuth, HeadersAreReadOrRefused) {
  const std::string token = Base64("admin:pa:ss word");
  const struct {
    std::string header;
    bool accepted;
    const char* user;
    const char* password;
  } cases[] = {
      {"Basic " + token, true, "admin", "pa:ss word"},
      {"basic " + token, true, "admin", "pa:ss word"},
      {"BASIC " + token, true, "admin", "pa:ss word"},
      {"bAsIc \t " + token + "  ", true, "admin", "pa:ss word"},
      {"Basic " + Base64(":"), true, "", ""},
      {"Basic " + Base64("admin:"), true, "admin", ""},
      {"Basic" + token, false, "", ""},              // no blank after the scheme
      {"Basicx " + token, false, "", ""},
      {"Bearer " + token, false, "", ""},
      {"Digest " + token, false, "", ""},
      {"Basic ", false, "", ""},
      {"Basic " + Base64("admin"), false, "", ""},   // no colon
      {"Basic " + token.substr(1), false, "", ""},   // not base64 groups
      {"Basic YWRt!W46cHc=", false, "", ""},
      {"Basic YW=tOnB3", false, "", ""},             // data after padding
      {"Basic YWRtaW46cB=x", false, "", ""},         // data after padding in the last group
      {"Basic " + Base64(std::string("admin:s3cret\0tail", 17)), false, "", ""},
      {"Basic " + Base64(std::string("adm\0in:s3cret", 13)), false, "", ""},
      {"", false, "", ""},
  };
  for (const auto& c : cases) {
    // Both outputs start as "stale", so every case shows they are overwritten: with the parsed
    // names when accepted, and with empty strings when refused.
    std::string user = "stale", password = "stale";
    // The header is streamed into each failure message, so a failing case names itself.
    EXPECT_EQ(c.accepted, webkit::ParseBasicAuth(c.header.c_str(), user, password)) << c.header;
    EXPECT_EQ(c.user, user) << c.header;
    EXPECT_EQ(c.password, password) << c.header;
  }
  std::string user, password;
  // A null header is refused rather than read.
  EXPECT_FALSE(webkit::ParseBasicAuth(nullptr, user, password));
}

}  // namespace
