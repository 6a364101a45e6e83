// The session-bus notifications against a notification server of the test's own; the tests of
// the real bus run inside dbus-run-session (see CMakeLists.txt).

#include <gmock/gmock.h>

#include <condition_variable>
#include <mutex>

#include "platform/notify/fake_server_test.h"
#include "platform/notify/notify.h"

namespace dravo::notify {
namespace {

using ::testing::ElementsAre;

// Collects responses on the service's thread for the test's thread to wait for.
class Responses {
 public:
  // The handler keeps a pointer to this object, which therefore has to outlive the service it is
  // given to.
  ResponseHandler Handler() {
    return [this](const l10n::Result<Response>& r) {
      std::lock_guard lock(mu_);
      // A failed result is not stored but still wakes the waiter.
      if (r) got_.push_back(*r);
      cv_.notify_all();
    };
  }
  std::vector<Response> Wait(std::size_t count) {
    std::unique_lock lock(mu_);
    // After 30 seconds it returns what has arrived, so the test checks the size first.
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return got_.size() >= count; });
    return got_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Response> got_;
};

// Needs no bus, so unlike the next test it runs in any environment.
TEST(SessionBusNotifications, ABusThatIsNotThereFailsToStart) {
  auto service =
      NewSessionBusService({.app_name = "Dravo", .address = "unix:path=/nonexistent/bus"});
  EXPECT_FALSE(service->Start());
}

TEST(SessionBusNotifications, AreShownAndTheirClicksComeBackWithTheirData) {
  if (!testing::SessionBusTests()) GTEST_SKIP() << "needs its own session bus";
  // Declared first: the server has to own its name before Start probes for it, and it goes away
  // last, after the service.
  testing::FakeNotificationServer server;
  Responses responses;
  auto service = NewSessionBusService({.app_name = "Varnholt Dravo", .address = ""});
  service->OnResponse(responses.Handler());
  ASSERT_TRUE(service->Start());
  ASSERT_EQ(service->RequestPermission(), true);
  ASSERT_TRUE(service->Send({.title = "Down", .body = "Timeout", .data = {{"command", "{}"}}}));

  const auto shown = server.Wait(1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].app, "Varnholt Dravo");
  EXPECT_EQ(shown[0].title, "Down");
  EXPECT_EQ(shown[0].body, "Timeout");
  EXPECT_THAT(shown[0].actions, ElementsAre("default", ""));

  // Another program's notification is none of ours.
  server.Invoke(shown[0].id + 100, "default");
  server.Invoke(shown[0].id, "snooze");
  server.Invoke(shown[0].id, "default");
  const auto got = responses.Wait(2);
  // Signals keep their order, so had the foreign click been let through, it would come first and
  // got[0] would not be "snooze".
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].action, "snooze");
  EXPECT_EQ(got[1].action, kDefaultAction);
  EXPECT_EQ(got[1].data, (Data{{"command", "{}"}}));
}

}  // namespace
}  // namespace dravo::notify
