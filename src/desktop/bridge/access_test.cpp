/*
 * Checks Access::Check with a table of requests, each with the refusal, cookie flag and path it
 * should give. The accepted rows carry the token in the query, the cookie or both; the refused
 * ones differ from a good request in one point.
 */
#include "desktop/bridge/access.h"

#include <gtest/gtest.h>

namespace dravo::bridge {
namespace {

using Refusal = Verdict::Refusal;

TEST(AccessTest, TokenComesFromQueryOrCookieAmongOthers) {
  const std::string token(64, 'c');
  Access access(4711, token);
  EXPECT_EQ(access.host(), "127.0.0.1:4711");
  EXPECT_EQ(access.origin(), "http://127.0.0.1:4711");
  struct Case {
    const char* name;
    Request request;
    Refusal refusal;
    bool set_cookie;
    const char* path;
  };
  // Request holds only string_views, so these strings are named to outlive the table; a
  // concatenation written inside a row would be gone before the loop reads it. The token sits
  // between other cookies, and the space after ";" has to be trimmed.
  const std::string cookie = "theme=dark; dravo-token=" + token + "; x=1";
  const std::string query = "/index.html?lang=ru&token=" + token + "&x";
  // Begins with the whole token and has one character more, so it fails on length.
  const std::string longer = "/?token=" + token + "c";
  // Names must match in full: "xtoken" merely ends in the right one, and the cookie below uses the
  // query's name instead of its own.
  const std::string renamed = "/?xtoken=" + token;
  const std::string other_cookie = "token=" + token;
  // Rows refused for host or origin still carry a valid cookie, so the token can't be what stops
  // them.
  const Case cases[] = {
      {"query among others",
       {"127.0.0.1:4711", "", false, query, "", false},
       Refusal::kNone,
       true,
       "/index.html"},
      {"cookie among others",
       {"127.0.0.1:4711", "", false, "/a.js", cookie, false},
       Refusal::kNone,
       false,
       "/a.js"},
      {"both",
       {"127.0.0.1:4711", "", false, query, cookie, false},
       Refusal::kNone,
       false,
       "/index.html"},
      {"socket with own origin",
       {"127.0.0.1:4711", "http://127.0.0.1:4711", true, "/bridge", cookie, true},
       Refusal::kNone,
       false,
       "/bridge"},
      {"token longer",
       {"127.0.0.1:4711", "", false, longer, "", false},
       Refusal::kToken,
       false,
       "/"},
      {"token as another name",
       {"127.0.0.1:4711", "", false, renamed, "", false},
       Refusal::kToken,
       false,
       "/"},
      {"cookie of another name",
       {"127.0.0.1:4711", "", false, "/", other_cookie, false},
       Refusal::kToken,
       false,
       "/"},
      {"socket without origin",
       {"127.0.0.1:4711", "", false, "/bridge", cookie, true},
       Refusal::kOrigin,
       false,
       "/bridge"},
      {"empty origin",
       {"127.0.0.1:4711", "", true, "/", cookie, false},
       Refusal::kOrigin,
       false,
       "/"},
      {"https origin",
       {"127.0.0.1:4711", "https://127.0.0.1:4711", true, "/", cookie, false},
       Refusal::kOrigin,
       false,
       "/"},
      {"host without port",
       {"127.0.0.1", "", false, "/", cookie, false},
       Refusal::kHost,
       false,
       "/"},
      {"no host", {"", "", false, "/", cookie, false}, Refusal::kHost, false, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Verdict v = access.Check(c.request);
    EXPECT_EQ(v.refusal, c.refusal);
    EXPECT_EQ(v.set_cookie, c.set_cookie);
    // Compared for refused requests as well, since Check fills the path before it decides.
    EXPECT_EQ(v.path, c.path);
  }
}

}  // namespace
}  // namespace dravo::bridge
