/*
 * Runs the settings service against a real runtime in a temporary home, with a recording
 * broadcaster in place of the front end. Most calls go through the method table as JSON, so
 * decoding, validation, storage and encoding are tested together. The tests cover the exact
 * default answer, what a save stores and announces, refused values, what a reset keeps, and a
 * proxy that follows or fails to follow a new port. Event order matters throughout: the settings
 * event comes first, the proxy state second.
 */
#include "api/settings_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api/settings_service_test.h"
#include "app/origin_test.h"
#include "app/proxy_controller.h"
#include "base/scope_guard.h"

namespace dravo::api {
namespace {

using testing::RuntimeTest;

// Compared as text, so the order of the keys counts as well: reordering a JsonFields tuple breaks
// the comparison even when the values are the same.
constexpr std::string_view kDefaults =
    R"({"appearance":"system","language":"en","logLevel":"info","reopenLastWorkspace":true,)"
    R"("workspacesLocation":"","proxy":{"listenAddress":"127.0.0.1","port":9090,)"
    R"("autoStart":false,"captureWebSocket":true,"maxInlineBody":262144},)"
    R"("traffic":{"retentionDays":14,"maxStorageMB":2048},)"
    R"("updates":{"autoCheck":true,"autoDownload":true,"channel":"stable"},)"
    R"("windowRestoreState":true})";

// A loopback listener holding a port; the port number.
int Listen(int& fd) {
  // The descriptor goes out through `fd` and stays open, since the port is only held that long;
  // the caller closes it.
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, which lets the system pick a free one; getsockname
  // below reads back which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 1);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

class SettingsServiceTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    // The base SetUp has to run first, because it creates the runtime the service refers to.
    service_ = std::make_unique<SettingsService>(*runtime_, broadcast_);
    service_->Bind(methods_);
  }
  SettingsDTO Settings() {
    SettingsDTO dto;
    EXPECT_TRUE(base::json::Unmarshal(Call("SettingsService", "Get", "[]"), dto));
    return dto;
  }
  // Arguments travel as a JSON list, so the single DTO is wrapped in brackets.
  static std::string Args(const SettingsDTO& dto) { return "[" + *base::json::Marshal(dto) + "]"; }

  // As a member of the derived fixture it is destroyed before the runtime and the broadcaster it
  // refers to.
  std::unique_ptr<SettingsService> service_;
};

TEST_F(SettingsServiceTest, GetAnswersTheSettingsWithoutTheInternalKeys) {
  EXPECT_EQ(Call("SettingsService", "Get", "[]"), kDefaults);
}

TEST_F(SettingsServiceTest, SaveStoresEverythingButTheLanguageAndAnnouncesIt) {
  // Gives two keys the DTO does not carry values of their own, so a save that rebuilt the record
  // from defaults would be caught. Going straight to the store also emits no event, which the
  // count of two below relies on.
  ASSERT_TRUE(runtime_->Config().Update([](config::Config& c) {
    c.updates.skipped_version = "1.2.3";
    c.last_launched_build = "0.9.5";
  }));
  SettingsDTO dto = Settings();
  dto.appearance = "dark";
  // Differs from the current "en" on purpose: the save must succeed and yet ignore it.
  dto.language = "ru";
  dto.log_level = "debug";
  dto.reopen_last_workspace = false;
  dto.workspaces_location = (home_.path() / "spaces").string();
  dto.proxy = {"0.0.0.0", 8181, true, false, 1024};
  dto.traffic = {0, 0};
  dto.updates = {false, false, "beta"};
  dto.window_restore_state = false;

  SettingsDTO saved;
  ASSERT_TRUE(base::json::Unmarshal(Call("SettingsService", "Save", Args(dto)), saved));
  SettingsDTO expected = dto;
  expected.language = "en";
  EXPECT_EQ(saved, expected);
  EXPECT_EQ(l10n::Current(), "en");

  const auto stored = runtime_->Config().Current();
  EXPECT_EQ(stored.updates.skipped_version, "1.2.3");
  EXPECT_EQ(stored.last_launched_build, "0.9.5");
  EXPECT_EQ(stored.proxy.port, 8181);
  // A fresh load sees the same file.
  auto reloaded = config::Store::Load(runtime_->Paths().ConfigFile());
  ASSERT_TRUE(reloaded.store);
  // Compares the whole record, so a field that is kept in memory but not written to the file shows
  // up here.
  EXPECT_EQ(reloaded.store->Current(), stored);

  auto events = broadcast_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "settings:changed");
  ASSERT_EQ(events[0].data.size(), 1u);
  EXPECT_EQ(events[0].data[0], *base::json::Marshal(expected));
  EXPECT_EQ(events[1].name, "proxy:state-changed");
  ASSERT_EQ(events[1].data.size(), 1u);
  // The saved settings turn auto_start on, yet the proxy is not running: saving does not start one
  // that is stopped.
  EXPECT_TRUE(events[1].data[0].starts_with(R"({"running":false,)")) << events[1].data[0];
}

TEST_F(SettingsServiceTest, InvalidSettingsChangeNothingAndEmitNothing) {
  // The lambdas in the table capture nothing, so they convert to the plain function pointer
  // `edit`.
  struct Case {
    const char* name;
    void (*edit)(SettingsDTO&);
    const char* key;
  };
  // Each case breaks one field of otherwise valid settings, so the error key can only come from
  // that field. 65536 would wrap to 0 in 16 bits, but the DTO's 64-bit port carries it intact to
  // validation. 1048577 is 2^20 + 1 and 16777217 is 2^24 + 1.
  const Case cases[] = {
      {"port 0", [](SettingsDTO& d) { d.proxy.port = 0; },
       "config.error.proxy-port-outside-allowed-range"},
      {"port 65536", [](SettingsDTO& d) { d.proxy.port = 65536; },
       "config.error.proxy-port-outside-allowed-range"},
      {"no listen address", [](SettingsDTO& d) { d.proxy.listen_address.clear(); },
       "config.error.proxy-listen-address-not-set"},
      {"negative retention", [](SettingsDTO& d) { d.traffic.retention_days = -1; },
       "config.error.traffic-retention-must-0-days"},
      {"storage too large", [](SettingsDTO& d) { d.traffic.max_storage_mb = 1048577; },
       "config.error.traffic-storage-limit-must-0"},
      {"inline body too large", [](SettingsDTO& d) { d.proxy.max_inline_body = 16777217; },
       "config.error.inline-body-size-limit-must"},
      {"unknown channel", [](SettingsDTO& d) { d.updates.channel = "nightly"; },
       "config.error.unknown-update-channel"},
      {"unknown theme", [](SettingsDTO& d) { d.appearance = "blue"; },
       "config.error.unknown-theme"},
  };
  const SettingsDTO before = Settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsDTO dto = before;
    c.edit(dto);
    // Calls the table directly, because the fixture's Call reports a refused call as a test
    // failure.
    auto saved = methods_.Call("SettingsService", "Save", Args(dto));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().Key(), c.key) << saved.error().Message();
    // `before` was read once ahead of the loop, so a change left behind by an earlier case would
    // show here too.
    EXPECT_EQ(Settings(), before);
  }
  EXPECT_TRUE(broadcast_.Events().empty());
}

TEST_F(SettingsServiceTest, ResetKeepsConsentLanguageAndLocation) {
  ASSERT_TRUE(runtime_->SetLanguage("ru"));
  ASSERT_TRUE(runtime_->Config().Update([&](config::Config& c) {
    // Every value set here differs from its default, so the comparison below can tell what was
    // kept from what was reset.
    c.statistics = {"granted", "4711"};
    c.workspaces_location = (home_.path() / "spaces").string();
    c.appearance = "light";
    c.proxy.port = 8282;
    c.traffic.retention_days = 3;
    c.updates = {false, false, "beta", "1.0.0"};
    c.last_launched_build = "0.9.5";
    c.window_restore_state = false;
  }));

  auto reset = service_->Reset();
  ASSERT_TRUE(reset) << reset.error().Message();
  // Starts from the defaults and adds back only the three kept values; the port, theme, retention,
  // updates and last launched build must all have returned to theirs.
  config::Config expected = config::Default();
  expected.language = "ru";
  expected.statistics = {"granted", "4711"};
  expected.workspaces_location = (home_.path() / "spaces").string();
  EXPECT_EQ(runtime_->Config().Current(), expected);
  EXPECT_EQ(*reset, ToSettingsDTO(expected));
  EXPECT_EQ(broadcast_.Names(),
            (std::vector<std::string>{"settings:changed", "proxy:state-changed"}));
}

TEST_F(SettingsServiceTest, AProxyThatCannotMoveIsLoggedNotFailed) {
  // With a session open, each save below also goes through the retention step.
  ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("Space").string()));
  int held = -1;
  const int busy = Listen(held);
  // Keeps the port occupied until the test ends, however it ends.
  base::ScopeGuard close_held([&] { ::close(held); });
  const int first = app::testing::FreePort();

  SettingsDTO dto = Settings();
  dto.proxy.port = first;
  // The proxy is stopped at this point, so this save only sets the port that Start then uses.
  ASSERT_TRUE(service_->Save(dto));
  ASSERT_FALSE(runtime_->Proxy().Start().error);

  // A new address restarts the running proxy there.
  dto.proxy.port = app::testing::FreePort();
  // Drops the events of the first save, so that index 1 below is the proxy state sent by the
  // second.
  broadcast_.Clear();
  ASSERT_TRUE(service_->Save(dto));
  auto events = broadcast_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[1].data[0].find(R"("running":true,"address":"127.0.0.1:)" +
                                   std::to_string(dto.proxy.port) + "\""),
            std::string::npos)
      << events[1].data[0];

  // A port taken by another program: the settings are saved, the failure only logged.
  dto.proxy.port = busy;
  broadcast_.Clear();
  auto saved = service_->Save(dto);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->proxy.port, busy);
  // The count covers the whole test, so it also shows that the two earlier saves logged no such
  // failure.
  EXPECT_EQ(app::testing::CountLogged(Logs(), "apply proxy settings"), 1);
  events = broadcast_.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].name, "proxy:state-changed");
  // Compared with the controller's own state, not a fixed text, so the test does not settle
  // whether the proxy still runs on its old port.
  EXPECT_EQ(events[1].data[0], *base::json::Marshal(runtime_->Proxy().State()));
}

}  // namespace
}  // namespace dravo::api
