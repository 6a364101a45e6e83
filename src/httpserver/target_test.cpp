#include "httpserver/target.h"

#include <gtest/gtest.h>

namespace dravo::httpserver {
namespace {

TEST(Target, Forms) {
  struct Case {
    std::string method, target;
    Target::Form form;
    std::string scheme, host, hostname, port, uri;
  };
  std::vector<Case> cases = {
      {"GET", "http://Example.com/a%2Fb?x=1&y", Target::Form::kAbsolute, "http", "Example.com",
       "Example.com", "80", "/a%2Fb?x=1&y"},
      {"GET", "HTTPS://api.test:8443", Target::Form::kAbsolute, "https", "api.test:8443",
       "api.test", "8443", "/"},
      {"GET", "http://[::1]:9000/v?q", Target::Form::kAbsolute, "http", "[::1]:9000", "::1", "9000",
       "/v?q"},
      {"GET", "http://user:pw@host.test/p#frag", Target::Form::kAbsolute, "http", "host.test",
       "host.test", "80", "/p"},
      {"GET", "/cert", Target::Form::kOrigin, "", "", "", "", "/cert"},
      {"OPTIONS", "*", Target::Form::kAsterisk, "", "", "", "", "*"},
      {"CONNECT", "example.com:443", Target::Form::kAuthority, "", "example.com:443", "example.com",
       "443", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto parsed = ParseTarget(c.method, c.target);
    ASSERT_TRUE(parsed) << parsed.error().Message();
    EXPECT_EQ(parsed->form, c.form);
    EXPECT_EQ(parsed->url.scheme, c.scheme);
    EXPECT_EQ(parsed->url.host, c.host);
    EXPECT_EQ(parsed->hostname, c.hostname);
    EXPECT_EQ(parsed->port, c.port);
    if (c.form != Target::Form::kAuthority) {
      EXPECT_EQ(RequestURI(parsed->url), c.uri);
    }
  }
}

TEST(Target, Refusals) {
  for (std::string target : {"", "http://host/a b", "http://host:1x/", "http://::1/",
                             "http://host/%zz", "mailto:x", "CONNECT-less:"}) {
    EXPECT_FALSE(ParseTarget("GET", target)) << "[" << target << "]";
  }
  EXPECT_FALSE(ParseTarget("CONNECT", "example.com"));
  EXPECT_FALSE(ParseTarget("CONNECT", "[::1"));
}

}  // namespace
}  // namespace dravo::httpserver
