/*
 * Runs the language service on the runtime of the RuntimeTest fixture and checks the JSON answers,
 * the stored setting, the callback and the recorded events.
 */
#include "api/language_service.h"

#include "api/settings_service_test.h"

namespace dravo::api {
namespace {

class LanguageServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the service is built on its runtime_.
    RuntimeTest::SetUp();
    service_ = std::make_unique<LanguageService>(*runtime_, broadcast_, [this] { ++applied_; });
    service_->Bind(methods_);
  }

  std::unique_ptr<LanguageService> service_;
  // Counts the runs of the callback given to the service, so a test can tell a real switch from
  // one that did nothing.
  int applied_ = 0;
};

TEST_F(LanguageServiceTest, SwitchesSavesAndAnnounces) {
  EXPECT_EQ(Call("LanguageService", "Get", "[]"), R"({"language":"en","languages":["en","ru"]})");

  EXPECT_EQ(Call("LanguageService", "Set", R"(["ru"])"),
            R"({"language":"ru","languages":["en","ru"]})");
  EXPECT_EQ(l10n::Current(), "ru");
  EXPECT_EQ(runtime_->Config().Current().language, "ru");
  EXPECT_EQ(applied_, 1);
  auto events = broadcast_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "language:changed");
  EXPECT_EQ(events[0].data,
            std::vector<std::string>{R"({"language":"ru","languages":["en","ru"]})"});
  EXPECT_EQ(events[1].name, "settings:changed");
  ASSERT_EQ(events[1].data.size(), 1u);
  // Only this fragment is compared, so other settings in the event can change without breaking the
  // test.
  EXPECT_NE(events[1].data[0].find(R"("language":"ru")"), std::string::npos) << events[1].data[0];

  // The same language again changes nothing.
  broadcast_.Clear();
  EXPECT_EQ(service_->Set("ru")->language, "ru");
  EXPECT_TRUE(broadcast_.Events().empty());
  EXPECT_EQ(applied_, 1);
}

TEST_F(LanguageServiceTest, OnlyExactCodesAreAccepted) {
  // These differ from a supported code by case, by a region suffix or altogether, and none is
  // mapped to a near match.
  for (const char* code : {"RU", "ru-RU", "de", ""}) {
    SCOPED_TRACE(code);
    auto set = service_->Set(code);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().Key(), "settings.language.error.unsupported");
    // The message must show the refused code between spaces: for "de" the search is for " de ".
    EXPECT_NE(set.error().Message().find(std::string(" ") + code + " "), std::string::npos)
        << set.error().Message();
  }
  EXPECT_EQ(service_->Get().language, "en");
  EXPECT_EQ(runtime_->Config().Current().language, "en");
  EXPECT_TRUE(broadcast_.Events().empty());
  EXPECT_EQ(applied_, 0);
}

}  // namespace
}  // namespace dravo::api
