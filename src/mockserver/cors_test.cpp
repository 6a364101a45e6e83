#include "mockserver/cors.h"

#include <gtest/gtest.h>

namespace dravo::mockserver {
namespace {

TEST(CorsTest, OnlyLocalOriginsAreTrusted) {
  struct Case {
    const char* origin;
    bool trusted;
  };
  for (const auto& c : {
           Case{"http://localhost:5173", true},
           Case{"https://LOCALHOST", true},
           Case{"http://app.localhost:3000", true},
           Case{"http://printer.local", true},
           Case{"http://127.0.0.1:8080", true},
           Case{"http://10.1.2.3", true},
           Case{"http://172.16.0.1", true},
           Case{"http://172.32.0.1", false},
           Case{"http://192.168.1.20:80", true},
           Case{"http://169.254.1.1", true},
           Case{"http://[::1]:8080", true},
           Case{"http://[fd00::1]", true},
           Case{"http://[fe80::1]", true},
           Case{"http://[2001:db8::1]", false},
           Case{"https://example.com", false},
           Case{"https://localhost.example.com", false},
           Case{"http://8.8.8.8", false},
           Case{"null", false},
           Case{"", false},
           Case{"localhost", false},
           // Public names that begin with an address.
           Case{"http://127.0.0.1.attacker.example", false},
           Case{"http://10.0.0.1.x.example", false},
           Case{"https://192.168.0.1.evil.com:8443", false},
           Case{"http://[::1].evil.example", false},
           Case{"http://127.0.0.1x", false},
       }) {
    EXPECT_EQ(TrustedOrigin(c.origin), c.trusted) << c.origin;
  }
}

}  // namespace
}  // namespace dravo::mockserver
