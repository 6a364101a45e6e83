/*
 * Checks the parsing of kernel releases on fixed strings and then on the running system.
 */
#include "platform/osversion/osversion.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace dravo::osversion {
namespace {

TEST(OsVersionTest, ReleasesGiveThreeNumbersOrNothing) {
  // A fourth number is dropped, and reading stops at the first part that is no number, so "6.x.1"
  // never reaches its 1.
  const std::pair<const char*, const char*> cases[] = {
      {"6.1.0-18-amd64", "6.1.0"},
      {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
      {"4.19", "4.19.0"},
      {"6", "6.0.0"},
      {"6.x.1", "6.0.0"},
      {"0.0.0", ""},
      {"", ""},
      {"linux-6.1", ""},
      {"-1.2.3", ""},
  };
  for (const auto& [release, want] : cases) {
    EXPECT_EQ(FromRelease(release), want) << release;
  }
}

TEST(OsVersionTest, CurrentIsTheRunningKernel) {
  utsname name{};
  ASSERT_EQ(::uname(&name), 0);
  const std::string current = Current();
  EXPECT_EQ(current, FromRelease(name.release));
  // The comparison above would also hold with both sides empty.
  EXPECT_FALSE(current.empty()) << name.release;
}

}  // namespace
}  // namespace dravo::osversion
