/*
 * Checks which environment variable decides the preferred locale and how the local zone follows
 * TZ. Each case changes the environment through a scope object, asks the function under test and
 * lets the scope restore the old values before the next case. The environment belongs to the whole
 * process, so nothing else may read or change it from another thread meanwhile.
 */
#include "platform/locale/locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/zone.h"

namespace dravo::locale {
namespace {

// Sets the four variables for one case and puts the old values back.
class Environment {
 public:
  Environment(std::optional<std::string> all, std::optional<std::string> messages,
              std::optional<std::string> lang, std::optional<std::string> language = {}) {
    // All four variables are set or cleared for each case, so that a value from the shell running
    // the tests can't decide the result. LANGUAGE is cleared unless a case gives it, since it
    // would win over the others.
    const std::pair<const char*, std::optional<std::string>> wanted[] = {
        {"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}, {"LANGUAGE", language}};
    for (const auto& [name, value] : wanted) {
      // The old value is copied before Put, because setenv and unsetenv may invalidate the pointer
      // from getenv. Unset is kept as nullopt, distinct from set but empty.
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      Put(name, value);
    }
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) Put(name, value);
  }

 private:
  static void Put(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(LocaleTest, PreferredTakesTheFirstVariableThatIsNotBlank) {
  struct Case {
    std::optional<std::string> all, messages, lang;
    std::string want;
  };
  const Case cases[] = {
      {"   ", std::nullopt, "ru_RU.UTF-8", "ru_RU.UTF-8"},
      {"de_DE.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
      {"", " \tru_RU\n", "en_US.UTF-8", "ru_RU"},
      {std::nullopt, std::nullopt, "C.UTF-8", "C.UTF-8"},
      {std::nullopt, std::nullopt, std::nullopt, ""},
      {" ", "\t", "  ", ""},
  };
  for (const auto& c : cases) {
    Environment env(c.all, c.messages, c.lang);
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Preferred(), c.want);
  }
}

TEST(LocaleTest, LanguageListComesFirst) {
  struct Case {
    std::optional<std::string> language, lang;
    std::string want;
  };
  // In ":: de :en" two empty entries are passed over and the third is trimmed; a list of nothing
  // but blanks gives way to LANG.
  const Case cases[] = {
      {"ru", "C.UTF-8", "ru"},
      {"ru_RU:en_US:en", "en_US.UTF-8", "ru_RU"},
      {":: de :en", "ru_RU.UTF-8", "de"},
      {"", "ru_RU.UTF-8", "ru_RU.UTF-8"},
      {" : ", "C.UTF-8", "C.UTF-8"},
  };
  for (const auto& c : cases) {
    Environment env(std::nullopt, std::nullopt, c.lang, c.language);
    SCOPED_TRACE(c.want);
    EXPECT_EQ(Preferred(), c.want);
  }
}

// TZ names the local zone in each of its spellings; a name the system does not know falls back to
// the system setting, as an unset TZ does.
TEST(LocaleTest, LocalZoneFollowsTZ) {
  // The fallback name is asked of the machine, as it differs from one to the next.
  const dravo::testing::ZoneScope unset("");
  const std::string system = LocalZoneName();
  struct Case {
    const char* tz;
    std::string want;
  };
  const Case cases[] = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":Asia/Kathmandu", "Asia/Kathmandu"},
      {"/usr/share/zoneinfo/America/New_York", "America/New_York"},
      {"Nowhere/Atlantis", system},
      {"", system},
  };
  for (const Case& c : cases) {
    const dravo::testing::ZoneScope zone(c.tz);
    EXPECT_EQ(LocalZoneName(), c.want) << c.tz;
  }
}

}  // namespace
}  // namespace dravo::locale
