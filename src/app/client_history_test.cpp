// The history masker as the session runs it: environment saves and the opening offer values,
// complete passes are remembered as fingerprints and announced, a pass cut off by closing is not.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/client/history_mask.h"
#include "app/fixtures_test.h"
#include "app/session.h"
#include "app/shared/events.h"
#include "base/event_hub.h"
#include "domain/apiclient/environment.h"
#include "platform/storage/machine/masked_secrets.h"
#include "platform/storage/machine/store.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/vault/environments.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/manifest.h"
#include "testing/command.h"
#include "testing/exchanges.h"
#include "testing/files.h"

namespace dravo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Letters and digits only, so the encoded forms equal the plain value and one Grep finds them all.
const std::string kSecret = "abcd1234";
const std::string kMask(apiclient::kMask);

// Sessions opened in one test share the workspace folder, the machine store and the event hub, so
// a second Open sees what the first one left behind.
class ClientHistoryTest : public ::testing::Test {
 protected:
  // root_ is declared before machine_, so the directory exists by the time the store is created in
  // it.
  ClientHistoryTest() : machine_(machine::Store::New(root_.path() / "machine")) {
    subscribed_ = events_->Subscribe<HistoryMasked>([this](const HistoryMasked& event) {
      std::lock_guard lock(mu_);
      for (const auto& id : event.ids) announced_.push_back(event.workspace + " " + id.String());
    });
    folder_ = root_.path() / "space";
    record_.id = "w-1";
    record_.name = "Space";
    record_.directory = folder_.string();
    record_.created_at = base::Now();
    record_.capture = workspace::InterceptEverything();
    EXPECT_TRUE(vault::WriteWorkspace(record_.id, record_.name, record_.directory,
                                      record_.created_at, "all", {}));
  }

  // Wraps the real masker and changes only its pace: batch is the page size and pause the wait
  // between pages. Gives null after a failed expectation, as ASSERT macros cannot be used in a
  // function that returns a value.
  std::shared_ptr<Session> Open(std::chrono::milliseconds pause = 10ms, int batch = 200) {
    auto subsystems = std::make_shared<Subsystems>();
    subsystems->history_mask = [pause, batch](const HistoryMaskDeps& deps) {
      HistoryMaskDeps own = deps;
      own.pause = pause;
      own.batch = batch;
      return NewHistoryMask(own);
    };
    SessionHooks hooks;
    hooks.local = machine_->For(folder_);
    hooks.logger = testing::FileLogger(root_.path() / "logs");
    hooks.events = events_;
    hooks.subsystems = subsystems;
    auto session = Session::Open({}, record_, hooks);
    EXPECT_TRUE(session) << session.error().Message();
    return session ? *session : nullptr;
  }

  // Writes straight to the repository without a send, so the secret is stored in plain form for
  // the masker to find.
  traffic::ID SaveClientExchange(Session& session, const std::string& id) {
    auto e = dravo::testing::CompletedExchange(id, "api.test", "/keys", 200);
    e.origin = traffic::kOriginClient;
    e.request.headers["X-Key"] = {kSecret};
    EXPECT_TRUE(session.Core().Exchanges()->SaveBatch({}, {e}));
    return e.id;
  }

  apiclient::Environment Environment() {
    return {.id = apiclient::EnvironmentID("dev"),
            .name = "Dev",
            .variables = {{"apiKey", kSecret, true, true}}};
  }
  // The limit turns a pass that never ends into a failed test instead of a hang.
  bool Settles(Session& session) {
    return session.HistoryMasked().wait_for(30s) == std::future_status::ready;
  }
  std::string StateFile() {
    return dravo::testing::ReadFile(machine_->For(folder_).folder() / "state.json");
  }
  // Counts matching lines, not occurrences, in the raw bytes. The trailing "*" takes in the files
  // SQLite keeps beside the database, such as the write-ahead log, where old content can linger;
  // -a makes grep treat them as text.
  int Grep(const std::string& text) {
    const fs::path db = vault::Layout(folder_.string()).Database();
    auto ran = dravo::testing::Shell("cat " + dravo::testing::Quoted(db.string()) +
                                     "* | grep -a -c " + dravo::testing::Quoted(text));
    return std::atoi(ran.output.c_str());
  }

  testing::TempDir root_;
  std::shared_ptr<base::EventHub> events_ = std::make_shared<base::EventHub>();
  std::shared_ptr<machine::Store> machine_;
  fs::path folder_;
  workspace::Workspace record_;
  base::Subscription subscribed_;
  std::mutex mu_;
  std::vector<std::string> announced_;
};

TEST_F(ClientHistoryTest, ValueMarkedSecretIsMaskedRememberedAndAnnounced) {
  auto session = Open();
  const traffic::ID id = SaveClientExchange(*session, "E1");
  // Without this the zero expected at the end would prove nothing: the secret must first be on
  // disk.
  ASSERT_GT(Grep(kSecret), 0);
  auto environment = Environment();
  // An empty secret has nothing to mask and must stay empty when concealed. The host variable is
  // not marked secret, so its value stays readable although it also occurs in the exchange.
  environment.variables.push_back({"blank", "", true, true});
  environment.variables.push_back({"host", "api.test", true, false});
  ASSERT_TRUE(session->SaveEnvironment({}, environment));
  ASSERT_TRUE(Settles(*session));
  auto concealed = session->Core().ConcealedEnvironments({});
  ASSERT_TRUE(concealed);
  ASSERT_EQ(concealed->size(), 1u);
  EXPECT_EQ((*concealed)[0].variables[0].value, kMask);
  EXPECT_EQ((*concealed)[0].variables[1].value, "");
  EXPECT_EQ((*concealed)[0].variables[2].value, "api.test");

  EXPECT_EQ(session->Core().Exchanges()->Get({}, id)->request_headers.Get("X-Key"), kMask);
  {
    std::lock_guard lock(mu_);
    EXPECT_THAT(announced_, ElementsAre("w-1 E1"));
  }
  EXPECT_EQ(testing::CountLogged(root_.path() / "logs", "masked new secrets in client history"), 1);
  // The state file must not contain the value itself, yet WasMasked has to recognise it.
  EXPECT_EQ(StateFile().find(kSecret), std::string::npos);
  EXPECT_TRUE(machine::WasMasked(machine_->For(folder_).Read().state, kSecret));
  EXPECT_EQ(Grep(kSecret), 0);

  // Saving again without new secrets offers nothing.
  ASSERT_TRUE(session->SaveEnvironment({}, environment));
  EXPECT_TRUE(Settles(*session));
  // The log accumulates over the test, so a count still at 1 means that the second save started no
  // further pass.
  EXPECT_EQ(testing::CountLogged(root_.path() / "logs", "masked new secrets in client history"), 1);
  ASSERT_TRUE(session->Close());
}

TEST_F(ClientHistoryTest, PassCutOffByClosingIsMaskedAgainAtTheNextOpen) {
  {
    // Pages of one and a long pause: the pass is under way when the session closes.
    auto session = Open(1h, 1);
    SaveClientExchange(*session, "E1");
    SaveClientExchange(*session, "E2");
    session->MaskHistory({kSecret});
    // Waits until the first page is done. With an hour's pause before the next page, E2 is still
    // to come, so the close falls inside the pass.
    for (auto until = std::chrono::steady_clock::now() + 30s;
         session->Core().Exchanges()->Get({}, traffic::ID("E1"))->request_headers.Get("X-Key") !=
             kMask &&
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
    }
    // Has to interrupt the pause; otherwise the test would wait out the hour.
    ASSERT_TRUE(session->Close());
  }
  EXPECT_FALSE(machine::WasMasked(machine_->For(folder_).Read().state, kSecret));
  {
    // Saved through the vault while no session is open, so that it is the next opening that offers
    // the value. MaskHistory alone left no environment behind.
    vault::Environments environments(vault::Layout(folder_.string()).Environments());
    ASSERT_TRUE(environments.Save({}, Environment()));
  }
  {
    std::lock_guard lock(mu_);
    // E1 was already masked, but an unfinished pass announces none of its exchanges.
    EXPECT_TRUE(announced_.empty());
  }

  // The missing fingerprint makes this session run the pass again, now at the quick default pace,
  // and reach E2.
  auto session = Open();
  ASSERT_TRUE(Settles(*session));
  EXPECT_EQ(session->Core().Exchanges()->Get({}, traffic::ID("E2"))->request_headers.Get("X-Key"),
            kMask);
  EXPECT_TRUE(machine::WasMasked(machine_->For(folder_).Read().state, kSecret));
  ASSERT_TRUE(session->Close());
}

}  // namespace
}  // namespace dravo::app
