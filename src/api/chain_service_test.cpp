// The chain service called the way the front end calls it: method names and JSON argument
// arrays through the service binding, answers as JSON text, "chain:run" events through a
// recording broadcaster; steps go to the chain tests' loopback token server, which logs what it
// receives, and the stored exchanges are read back with sqlite3.

#include "api/chain_service.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "api/json_fixtures_test.h"
#include "api/settings_service_test.h"
#include "app/chains/chain_scenarios.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "app/shared/product.h"
#include "domain/traffic/errors.h"
#include "domain/traffic/id.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/errors.h"
#include "platform/storage/vault/layout.h"
#include "testing/command.h"
#include "testing/files.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dravo::testing::Quoted;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Without the variable the path starts at the working directory, so the tests then have to be
// started from the source root.
std::string Source(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(relative);
}

apiclient::KeyValue Pair(std::string key, std::string value, bool enabled) {
  return {.key = std::move(key), .value = std::move(value), .enabled = enabled, .description = ""};
}

// Drives a real runtime and service through `methods_`, with a second subscription of its own so
// that a test can wait for a run to reach some state. Each test starts without a workspace. `Open`
// must come before `Request`, `SignedIn` and `Sql`, as it creates the workspace and starts the
// token server whose address the requests use.
class ChainServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    app::Subsystems subsystems;
    // The runtime gets the real chain scenarios, so the runs in these tests send requests and
    // write records.
    subsystems.chains = [](const app::ChainsDeps& deps) { return app::NewChainScenarios(deps); };
    auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    service_ = std::make_unique<ChainService>(*runtime_, broadcast_);
    service_->Bind(methods_);
    runs_ = runtime_->Events().Subscribe<app::ChainRunUpdate>(
        [this](const app::ChainRunUpdate& update) {
          // Updates can come from the thread that carries the run while the test thread sits in
          // `WaitFor`, so both sides take the lock.
          std::lock_guard lock(mu_);
          kinds_.push_back(update.kind);
          cv_.notify_all();
        });
  }
  void Open() {
    ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string()));
    // The server writes its log into `log_`, which therefore has to exist before it and be removed
    // after it.
    origin_ = std::make_unique<dravo::testing::Peer>(std::vector<std::string>{
        "python3", Source("src/app/chains/testdata/token_origin.py"), log_.File("requests.log")});
  }
  fs::path Collections() { return Folder("space") / "collections"; }
  // Runs the sqlite3 command on the workspace's database file. Its output joins columns with | and
  // ends each row with a newline, which is the form the expected strings take.
  std::string Sql(const std::string& query) {
    const fs::path db = vault::Layout(Folder("space").string()).Database();
    return dravo::testing::Shell("sqlite3 " + Quoted(db.string()) + " " + Quoted(query)).output;
  }
  // Searches the whole workspace and not just collections, so a file written to "../out" beside
  // that folder would be counted too.
  int ChainFiles() {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(Folder("space"))) {
      n += e.path().string().ends_with(".chain.json");
    }
    return n;
  }

  // Makes a call that should succeed and gives its JSON text. The error is only read when the
  // expectation fails, since the streamed message is not evaluated otherwise.
  std::string Ok(std::string_view method, std::string_view args = "[]",
                 const base::Context& ctx = base::Context::Background()) {
    auto answer = methods_.Call(ChainService::kServiceName, method, args, ctx);
    EXPECT_TRUE(answer) << method << ": " << answer.error().Message();
    return answer ? *answer : std::string();
  }
  l10n::Error Failure(std::string_view method, std::string_view args) {
    auto answer = methods_.Call(ChainService::kServiceName, method, args);
    EXPECT_FALSE(answer) << method << " answered " << (answer ? *answer : "");
    // After an unexpected success there is no error to return; a blank one lets the caller's next
    // check fail normally instead of reading an absent value.
    return answer ? l10n::Error::Plain("") : answer.error();
  }
  // A saved request of the API client, through its own store.
  std::string Request(std::string name, std::string method, std::string path,
                      std::vector<apiclient::KeyValue> query = {},
                      std::vector<apiclient::KeyValue> headers = {}, bool bearer = true) {
    auto session = runtime_->Session();
    EXPECT_TRUE(session);
    // Every call makes a fresh identifier, so two requests with the same name, like the repeated
    // "login", remain separate.
    apiclient::Request r =
        apiclient::NewRequest(apiclient::RequestID(traffic::NewID().String()), std::move(name));
    r.method = std::move(method);
    r.url = "http://" + origin_->Origin() + path;
    r.query = std::move(query);
    r.headers = std::move(headers);
    // The placeholder is stored as it stands; the token from the chain's sign-in takes its place
    // when the step is sent. The login request itself is made with `bearer` false, as it has no
    // token yet.
    if (bearer) r.headers.push_back(Pair("Authorization", "Bearer {{token}}", true));
    auto saved = (*session)->CollectionStore().Save(base::Context(), "", r);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved->id.String();
  }
  // Builds an unsaved chain that signs in first and then sends the given requests. Each call saves
  // another login request and overwrites `auth_request_`, so that field belongs to the chain built
  // last.
  ChainDTO SignedIn(std::vector<std::string> requests) {
    ChainDTO chain{.id = "", .name = "orders", .save_to = "run", .auth = {}, .steps = {}};
    auth_request_ = Request("login", "POST", "/login", {}, {}, false);
    chain.auth = ChainAuthDTO{.sign_in = auth_request_, .token_path = "token"};
    // The step identifiers are left empty here; saving fills them in.
    for (const auto& id : requests) chain.steps.push_back({.id = "", .request_id = id});
    return chain;
  }
  ChainSaveDTO SaveChain(const ChainDTO& chain, std::string folder = "") {
    return Decode<ChainSaveDTO>(Ok("Save", "[" + Json(folder) + "," + Json(chain) + "]"));
  }
  // Looks through all kinds seen since `SetUp`, so an update that came before the call counts as
  // well. Gives false after 60 seconds instead of hanging.
  bool WaitFor(std::string_view kind) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(
        lock, 60s, [&] { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); });
  }
  // Takes only the "chain:run" events, in the order they were broadcast, and expects each to carry
  // one JSON value.
  std::vector<ChainRunEventDTO> RunEvents() {
    std::vector<ChainRunEventDTO> out;
    for (const auto& event : broadcast_.Events()) {
      if (event.name != kChainRunEvent) continue;
      EXPECT_EQ(event.data.size(), 1u);
      out.push_back(Decode<ChainRunEventDTO>(event.data.at(0)));
    }
    return out;
  }

  // Members are destroyed from the bottom up, and the order matters: `runs_` goes first, while the
  // mutex, condition and list its handler uses still exist, and the server goes before the
  // directory it logs to.
  dravo::testing::TempDir log_{"chain-service-origin"};
  std::unique_ptr<dravo::testing::Peer> origin_;
  std::unique_ptr<ChainService> service_;
  std::string auth_request_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> kinds_;
  base::Subscription runs_;
};

TEST_F(ChainServiceTest, WithoutAWorkspaceReadsAnswerEmptyAndChangesFail) {
  EXPECT_EQ(Ok("ServiceName"), R"("ChainService")");
  // Has an identifier on purpose: `Describe` then tries to locate the chain, drops that failure
  // and must still report the missing workspace from its later lookups.
  const std::string chain = Json(ChainDTO{.id = "c1",
                                          .name = "x",
                                          .save_to = "run",
                                          .auth = ChainAuthDTO{.sign_in = "r1"},
                                          .steps = {}});
  // The same missing workspace that makes `Get` fail gives a plain "not present" here, with both
  // times empty.
  EXPECT_EQ(Ok("AuthToken", "[" + chain + R"(,"env"])"),
            R"({"present":false,"obtainedAt":"","expiresAt":""})");
  EXPECT_EQ(Ok("Runs", R"(["c1",5])"), "[]");
  EXPECT_EQ(Ok("LastRuns"), "[]");
  EXPECT_EQ(Ok("Active"), "[]");
  // A method without a result answers with empty text, not with JSON null.
  EXPECT_EQ(Ok("Stop", R"(["c1"])"), "");
  EXPECT_TRUE(Failure("Get", R"(["c1"])").Is(app::kNoWorkspace));
  EXPECT_TRUE(Failure("Describe", "[" + chain + "]").Is(app::kNoWorkspace));
  EXPECT_TRUE(Failure("Save", "[\"\"," + chain + "]").Is(app::kNoWorkspace));
  EXPECT_TRUE(Failure("Run", R"(["c1",null,""])").Is(app::kNoWorkspace));
  // `RunExchanges` only reads, but it names one particular run, and so it fails where the lists
  // come back empty.
  EXPECT_TRUE(Failure("RunExchanges", R"(["r1"])").Is(app::kNoWorkspace));
}

TEST_F(ChainServiceTest, SavingGivesProblemsInTheAnswerAndViewsResolveTheRequests) {
  Open();
  // An empty name is the user's to mend: a successful call, a problem and no file.
  const std::string listed_early = Request("items", "GET", "/items");
  ChainDTO unnamed = SignedIn({listed_early});
  // A single blank counts as an empty name.
  unnamed.name = " ";
  const std::string refused = Ok("Save", "[\"\"," + Json(unnamed) + "]");
  // Step -1 says that the problem belongs to the chain as a whole and not to one of its steps.
  EXPECT_THAT(refused, HasSubstr(R"({"chain":null,"problem":{"code":"nameEmpty","step":-1,)"));
  EXPECT_FALSE(Decode<ChainSaveDTO>(refused).problem->message.empty());
  EXPECT_EQ(ChainFiles(), 0);
  // A folder outside the collections is refused like a request folder.
  EXPECT_FALSE(methods_.Call(ChainService::kServiceName, "Save",
                             "[\"../out\"," + Json(SignedIn({listed_early})) + "]"));
  // `Ok` and the refused call above prove only the answers; the count proves that neither attempt
  // left a file behind.
  EXPECT_EQ(ChainFiles(), 0);

  // Overrides without rows are written as null; one row brings all three lists.
  const std::string listed = Request(
      "list", "GET", "/items",
      {Pair("a", "1", true), Pair(" a ", "2", true), Pair("A", "3", true), Pair("off", "4", false)},
      {Pair("Accept", "*/*", true), Pair("accept", "x", true)});
  // The last step names a request that does not exist. Saving accepts it, and the view has to
  // report it later.
  ChainDTO chain = SignedIn({listed, listed, "gone"});
  // An override object with no rows, to be compared in the saved JSON with the one below, which
  // has a single header row.
  chain.steps[0].override = ChainOverrideDTO{};
  chain.steps[1].override =
      ChainOverrideDTO{.query = {}, .headers = {{.name = "X-Try", .op = "set", .value = "1"}}};
  const std::string saved_json = Ok("Save", R"(["shop",)" + Json(chain) + "]");
  ChainSaveDTO saved = Decode<ChainSaveDTO>(saved_json);
  ASSERT_TRUE(saved.chain);
  EXPECT_FALSE(saved.problem);
  EXPECT_THAT(saved_json, HasSubstr(R"("override":null)"));
  EXPECT_THAT(saved_json, HasSubstr(R"("override":{"query":[],"headers":[{"name":"X-Try")"));
  // The file is named after the chain, and the missing folder "shop" is created by the save.
  EXPECT_TRUE(fs::exists(Collections() / "shop" / "orders.chain.json"));

  ChainViewDTO view = Decode<ChainViewDTO>(Ok("Get", "[" + Json(saved.chain->id) + "]"));
  EXPECT_EQ(view.folder, "shop");
  ASSERT_EQ(view.requests.size(), 3u);
  // The view's entries follow the steps one for one and are tied to them by the identifiers given
  // at saving.
  EXPECT_EQ(view.requests[0].step_id, saved.chain->steps[0].id);
  EXPECT_FALSE(view.requests[0].step_id.empty());
  // From the rows "a", " a ", "A" and "off": the second is the first once trimmed, "A" stays
  // because query names keep their case, and "off" is disabled.
  EXPECT_THAT(view.requests[0].query, ElementsAre("a", "A"));
  // Header names ignore case, so "accept" falls together with "Accept"; "Authorization" is the
  // bearer row that `Request` adds.
  EXPECT_THAT(view.requests[0].headers, ElementsAre("Accept", "Authorization"));
  EXPECT_EQ(view.requests[0].body_mode, "none");
  // An unresolved step keeps its place in the list, with only its identifier filled, so the other
  // entries do not shift.
  const ChainStepRequestDTO& gone = view.requests[2];
  EXPECT_FALSE(gone.found);
  EXPECT_EQ(gone.request_id, "gone");
  EXPECT_TRUE(gone.name.empty() && gone.method.empty() && gone.url.empty() &&
              gone.body_mode.empty() && gone.query.empty() && gone.captures.empty());
  ASSERT_TRUE(view.auth);
  // Holds because `chain` came from the last `SignedIn` call in this test.
  EXPECT_EQ(view.auth->sign_in.request_id, auth_request_);
  // The sign-in is no step of the chain, so it has no step identifier.
  EXPECT_TRUE(view.auth->sign_in.step_id.empty());
  EXPECT_FALSE(view.auth->refresh);

  // An unsaved chain is described without a folder.
  ChainDTO draft = chain;
  // No file has this identifier, so `Locate` fails inside `Describe` and the folder stays empty
  // while the rest is still answered.
  draft.id = "never-saved";
  EXPECT_EQ(Decode<ChainViewDTO>(Ok("Describe", "[" + Json(draft) + "]")).folder, "");

  const l10n::Error missing = Failure("Get", R"(["no-such-chain"])");
  EXPECT_TRUE(missing.Is(vault::kChainNotFound));
  EXPECT_EQ(app::ErrorCode(&missing), "chain-not-found");
  // Renaming renames the file too and leaves it in its folder.
  ChainSaveDTO renamed =
      Decode<ChainSaveDTO>(Ok("Rename", "[" + Json(saved.chain->id) + R"(,"invoices"])"));
  ASSERT_TRUE(renamed.chain);
  EXPECT_TRUE(fs::exists(Collections() / "shop" / "invoices.chain.json"));
}

TEST_F(ChainServiceTest, ARunSendsItsEventsInOrderAndStoresItsStepsAndReusesTheToken) {
  Open();
  ChainSaveDTO saved =
      SaveChain(SignedIn({Request("items", "GET", "/items"), Request("flaky", "GET", "/flaky")}));
  ASSERT_TRUE(saved.chain);
  const std::string id = Json(saved.chain->id);

  // Null picks the saved chain and "" names no environment. The call returns only after the run
  // has ended.
  const std::string answer = Ok("Run", "[" + id + R"(,null,""])");
  ChainRunResultDTO result = Decode<ChainRunResultDTO>(answer);
  ASSERT_TRUE(result.run) << answer;
  EXPECT_FALSE(result.problem);
  const ChainRunDTO& run = *result.run;
  EXPECT_EQ(run.state, "passed") << answer;
  EXPECT_GT(run.duration_ms, 0);
  EXPECT_FALSE(run.finished_at.empty());
  ASSERT_EQ(run.steps.size(), 2u);
  EXPECT_EQ(run.steps[0].status_text, "OK");
  // The step had no override, which -1 stands for.
  EXPECT_EQ(run.steps[0].override_row, -1);
  ASSERT_TRUE(run.auth);
  EXPECT_EQ(run.auth->state, "signedIn") << answer;
  EXPECT_EQ(run.auth->attempts, 1);

  // The events came in the runner's order and the last carries the answer's record.
  std::vector<ChainRunEventDTO> events = RunEvents();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front().kind, "started");
  EXPECT_EQ(events.front().run.finished_at, "");
  EXPECT_EQ(events.front().run.duration_ms, 0);
  EXPECT_EQ(events.back().kind, "finished");
  // Compared as JSON, so every field of the record must match, not just the state.
  EXPECT_EQ(Json(events.back().run), Json(run));
  EXPECT_EQ(events.back().workspace_id, runtime_->Current()->id);
  std::vector<std::string> kinds;
  for (const auto& e : events) kinds.push_back(e.kind);
  const auto auth_at = std::find(kinds.begin(), kinds.end(), "auth");
  const auto step_at = std::find(kinds.begin(), kinds.end(), "step");
  // If no auth event came, `auth_at` is the end of the list and cannot be less than `step_at`, so
  // the check fails then as well.
  EXPECT_TRUE(auth_at < step_at) << ::testing::PrintToString(kinds);
  // The 401 of /flaky renewed the sign-in (step 0 again) and the step was sent again.
  EXPECT_EQ(run.steps[1].attempts, 2);

  // Step 0 is the sign-in and the chain's own steps count from 1. The five rows are sign-in,
  // items, flaky answered with 401, sign-in again, flaky sent again.
  EXPECT_EQ(Sql("SELECT chain_name, chain_run, chain_step FROM exchanges WHERE chain_run_id='" +
                run.id + "' ORDER BY sequence"),
            "orders|1|0\norders|1|1\norders|1|2\norders|1|0\norders|1|2\n");
  auto exchanges =
      Decode<std::vector<ExchangeSummaryDTO>>(Ok("RunExchanges", "[" + Json(run.id) + "]"));
  EXPECT_EQ(exchanges.size(), 5u);

  // The edited chain runs under the saved one's identifier. (Tokens outlive a run only with a
  // credential store, which this machine need not have; their reuse is the chain room's test.)
  ChainDTO edited = *saved.chain;
  // Leaves only the items step. The change is not saved; it reaches the runner through the call's
  // second argument.
  edited.steps.pop_back();
  ChainRunResultDTO second =
      Decode<ChainRunResultDTO>(Ok("Run", "[" + id + "," + Json(edited) + R"(,""])"));
  ASSERT_TRUE(second.run);
  EXPECT_EQ(second.run->steps.size(), 1u);
  EXPECT_EQ(second.run->number, 2);
  EXPECT_EQ(second.run->chain_id, saved.chain->id);
  auto runs = Decode<std::vector<ChainRunDTO>>(Ok("Runs", "[" + id + ",20]"));
  ASSERT_EQ(runs.size(), 2u);
  // The newest run comes first.
  EXPECT_EQ(runs[0].number, 2);
  // The chain has two runs by now but one entry here: the list holds the latest run of each chain.
  EXPECT_EQ(Decode<std::vector<ChainRunDTO>>(Ok("LastRuns")).size(), 1u);

  // A chain without steps is refused before any record.
  ChainSaveDTO empty = SaveChain({.id = "", .name = "empty", .save_to = "run"});
  // A chain without steps may be saved; it is only running it that is refused.
  ASSERT_TRUE(empty.chain);
  const std::string refused = Ok("Run", "[" + Json(empty.chain->id) + R"(,null,""])");
  EXPECT_THAT(refused, HasSubstr(R"({"run":null,"problem":{"code":"noSteps")"));
  EXPECT_EQ(Sql("SELECT count(*) FROM chain_runs WHERE chain_id='" + empty.chain->id + "'"), "0\n");
}

TEST_F(ChainServiceTest, ACancelledRunCallEndsTheRunStopped) {
  Open();
  ChainDTO slow = SignedIn({Request("items", "GET", "/items")});
  // Ten minutes, far beyond the 60 seconds of `WaitFor`, so the run cannot end by itself while the
  // test looks at it.
  slow.steps[0].pause_ms = 600'000;
  ChainSaveDTO saved = SaveChain(slow);
  ASSERT_TRUE(saved.chain);
  const std::string id = Json(saved.chain->id);
  std::stop_source page;
  // `Run` blocks until the run ends, so it needs a thread of its own; a deferred call would not
  // start before `get`. The locals it captures are declared earlier and outlive the future, whose
  // destructor waits for the call.
  auto running = std::async(std::launch::async, [&] {
    return methods_.Call(ChainService::kServiceName, "Run", "[" + id + R"(,null,""])",
                         base::Context(page.get_token()));
  });
  // Without this wait the checks below could come before the run has started.
  ASSERT_TRUE(WaitFor("paused"));
  EXPECT_EQ(Decode<std::vector<ChainRunDTO>>(Ok("Active")).size(), 1u);
  // A second run of the same chain is a failed call, not a problem in the answer.
  EXPECT_EQ(Failure("Run", "[" + id + R"(,null,""])").Message(), "this chain is already running");
  page.request_stop();
  auto answer = running.get();
  ASSERT_TRUE(answer);
  // Cancelling the call still gives a full answer: a run whose state is "stopped".
  EXPECT_EQ(Decode<ChainRunResultDTO>(*answer).run->state, "stopped");
  EXPECT_EQ(RunEvents().back().kind, "finished");
  // With no filter on the query, a single row also shows that the refused second run left no
  // record.
  EXPECT_EQ(Sql("SELECT state FROM chain_runs"), "stopped\n");
  EXPECT_EQ(Ok("Active"), "[]");
}

TEST_F(ChainServiceTest, ChainsFromTrafficAnswerPlanProblemsAndFailOnUnknownExchanges) {
  // Names no exchanges. The same argument serves both methods, first without a workspace and then
  // with one.
  const std::string none = R"([{"exchangeIds":[],"include":{},"environmentId":""}])";
  EXPECT_TRUE(Failure("PlanFromTraffic", none).Is(app::kNoWorkspace));
  Open();
  // The plan is complete even with its problem: it has empty rows and a suggested folder.
  const auto plan = Ok("PlanFromTraffic", none);
  EXPECT_THAT(plan, HasSubstr(R"("rows":[],)"));
  EXPECT_THAT(plan, HasSubstr(R"("auth":null,)"));
  EXPECT_THAT(plan, HasSubstr(R"("folder":"From traffic")"));
  EXPECT_THAT(
      plan,
      HasSubstr(
          R"("problem":{"code":"noSteps","step":-1,"condition":-1,"field":"","part":"","row":-1)"));
  // Creating gives only the problem, and writes nothing.
  const auto created = Decode<ChainTrafficResultDTO>(Ok("CreateFromTraffic", none));
  EXPECT_FALSE(created.chain.has_value());
  ASSERT_TRUE(created.problem.has_value());
  EXPECT_EQ(created.problem->code, "noSteps");
  EXPECT_EQ(ChainFiles(), 0);
  EXPECT_TRUE(
      Failure("PlanFromTraffic", R"([{"exchangeIds":["nope"],"include":{},"environmentId":""}])")
          .Is(traffic::kExchangeNotFound));
}

}  // namespace
}  // namespace dravo::api
