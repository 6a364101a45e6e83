#include "httpserver/headers.h"

#include <gtest/gtest.h>

namespace dravo::httpserver {
namespace {

TEST(Headers, CanonicalNames) {
  EXPECT_EQ(CanonicalHeaderKey("content-type"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("X-FORWARDED-FOR"), "X-Forwarded-For");
  EXPECT_EQ(CanonicalHeaderKey("te"), "Te");
  // A name no header may carry stays as it came.
  EXPECT_EQ(CanonicalHeaderKey("bad name"), "bad name");
}

TEST(Headers, HopByHopHeadersStayBehindOthersPassInOrder) {
  for (std::string name :
       {"connection", "Proxy-Connection", "KEEP-ALIVE", "Proxy-Authenticate", "proxy-authorization",
        "TE", "Trailer", "transfer-encoding", "Upgrade"}) {
    EXPECT_TRUE(IsHopByHop(name)) << name;
  }
  EXPECT_FALSE(IsHopByHop("X-Custom"));

  // Names listed in Connection are not removed: only the fixed list counts.
  traffic::Header source{{"Connection", {"X-Custom"}},
                         {"X-Custom", {"1", "2"}},
                         {"Keep-Alive", {"5"}},
                         {"set-cookie", {"a=1", "b=2"}}};
  traffic::Header into{{"Set-Cookie", {"z=0"}}};
  ForwardHeaders(into, source);
  EXPECT_EQ(into,
            (traffic::Header{{"Set-Cookie", {"z=0", "a=1", "b=2"}}, {"X-Custom", {"1", "2"}}}));
  RemoveHopByHopHeaders(source);
  EXPECT_EQ(source.size(), 2u);
}

TEST(Headers, LookupAndDeletionTakeOnlyTheNameAsWritten) {
  const traffic::Header all{{"Content-Encoding", {"gzip"}},
                            {"Content-Length", {"3"}},
                            {"Transfer-Encoding", {"chunked"}},
                            {"X-A", {"1", "2"}}};
  struct Case {
    std::string name;
    std::size_t left;
  };
  for (const Case& c : std::vector<Case>{{"Content-Encoding", 3},
                                         {"Content-Length", 3},
                                         {"Transfer-Encoding", 3},
                                         {"X-A", 3},
                                         {"transfer-encoding", 4},
                                         {"Content", 4},
                                         {"Content-Lengthy", 4},
                                         {"A", 4},
                                         {"Z", 4}}) {
    EXPECT_EQ(HeaderValue(all, c.name).has_value(), c.left == 3) << c.name;
    traffic::Header header = all;
    DeleteHeader(header, c.name);
    EXPECT_EQ(header.size(), c.left) << c.name;
    EXPECT_FALSE(header.contains(c.name)) << c.name;
  }
  traffic::Header none;
  DeleteHeader(none, "Content-Encoding");
  EXPECT_TRUE(none.empty());
}

TEST(Headers, TrailersSignalAndAnnouncement) {
  struct Case {
    std::vector<std::string> te;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{{"gzip, trailers;q=1"}, true},
                                         {{"deflate", " Trailers "}, true},
                                         {{"gzip"}, false},
                                         {{"trailersx"}, false}}) {
    traffic::Header out;
    KeepTrailersSignal(out, traffic::Header{{"Te", c.te}});
    EXPECT_EQ(out.contains("Te"), c.kept) << c.te[0];
    if (c.kept) {
      EXPECT_EQ(out["Te"], std::vector<std::string>{"trailers"});
    }
  }
  auto names = AnnouncedTrailers(
      traffic::Header{{"Trailer", {"x-checksum, Content-Length", "Expires, x-checksum"}}});
  EXPECT_EQ(names, (std::vector<std::string>{"X-Checksum", "Expires"}));
  traffic::Header client;
  AnnounceTrailers(client, names);
  EXPECT_EQ(client["Trailer"], std::vector<std::string>{"X-Checksum, Expires"});
}

TEST(Headers, IdentityEncoding) {
  EXPECT_TRUE(IdentityEncoding({}));
  EXPECT_TRUE(IdentityEncoding({{"Content-Encoding", {" Identity "}}}));
  EXPECT_TRUE(IdentityEncoding({{"Content-Encoding", {""}}}));
  EXPECT_FALSE(IdentityEncoding({{"Content-Encoding", {"gzip"}}}));
}

}  // namespace
}  // namespace dravo::httpserver
