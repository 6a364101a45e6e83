/*
 * Checks sending, capturing, masking and curl export end to end, with a real HTTP origin, a real
 * database and a running history masker. Each test sends through ClientScenarios and then looks
 * from up to three sides: the origin's log for what went over the wire, the returned or stored
 * row, and the raw files on disk for leftovers of a secret. The masker works on its own thread, so
 * checks of the files for masked values wait for Settled first. The fixture also records run
 * variable events, to show when listeners are told and when they are not.
 */
#include "app/client/client_scenarios.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/client/client_workspace.h"
#include "app/client/history_mask.h"
#include "app/client/recorded_test_support.h"
#include "app/client/run_variables.h"
#include "app/shared/errors.h"
#include "app/traffic/recorded_traffic.h"
#include "base/base64.h"
#include "base/event_hub.h"
#include "base/strings.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"
#include "requester/peer_test_support.h"
#include "testing/command.h"
#include "testing/exchanges.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A std::string, so that expected texts can be joined with +, as in "Bearer " + kMask.
const std::string kMask(apiclient::kMask);

// Resolves test data against DRAVO_SOURCE_DIR, or against the current directory when it is not
// set.
std::string Source(std::string_view relative) {
  const char* root = std::getenv("DRAVO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/" + std::string(relative);
}

// An open workspace as the session gives it: a real database, environment files, body files
// and history masker, with the masker's worker running.
class TestWorkspace final : public ClientWorkspace {
 public:
  TestWorkspace() {
    // A constructor cannot use ASSERT macros to leave a test, so a database that does not open
    // ends the process.
    auto db =
        sqlite::Database::Open(base::Context(), sqlite::DefaultOptions(dir_.File("workspace.db")));
    if (!db) std::abort();
    db_.emplace(std::move(*db));
    repo_.emplace(*db_);
    repo_->UseBodyFiles(bodies_);  // as the session's store
    // The masker holds plain pointers to the repository and the body store, so it is created after
    // the repository and its thread is started last.
    mask_ = std::make_unique<HistoryMasker>(HistoryMaskDeps{
        .done =
            [this](const std::vector<std::string>&, const std::vector<traffic::ID>& ids) {
              // Called while the worker runs, as the test thread may be reading the list through
              // Masked(), hence the lock.
              std::lock_guard lock(mu_);
              masked_.insert(masked_.end(), ids.begin(), ids.end());
            },
        .repository = &*repo_,
        .bodies = &bodies_});
    worker_ = std::jthread([this](std::stop_token stop) { mask_->Run(base::Context(stop)); });
  }
  // Ends the worker before any member it uses is destroyed.
  ~TestWorkspace() {
    worker_.request_stop();
    worker_.join();
  }

  std::string WorkspaceID() const override { return "w1"; }
  RunVariables& RunValues() const override { return run_; }
  vault::Environments& EnvironmentStore() const override { return environments_; }
  traffic::Repository* ClientExchanges() const override { return &*repo_; }
  const bodyfiles::Store& BodyFiles() const override { return bodies_; }
  vault::Collections& CollectionStore() const override { return collections_; }
  const RecordedTraffic& Recorded() const override {
    if (!recorded_) recorded_.emplace(*repo_, bodies_);
    return *recorded_;
  }
  l10n::Result<apiclient::Environment> SaveEnvironment(
      const base::Context& ctx, const apiclient::Environment& environment) override {
    // Counts attempts before the save, so tests can tell an unchanged environment from one that
    // was written again.
    ++saves_;
    // Saving also offers the environment's secrets to the history masker. That is how a value
    // marked secret later reaches exchanges stored earlier.
    return SaveEnvironmentOffering(ctx, environments_, environment,
                                   [this](const std::vector<std::string>& v) { MaskHistory(v); });
  }
  void MaskHistory(const std::vector<std::string>& values) override { mask_->Offer(values); }

  // True once the masker is idle, false after 30 seconds. Without this wait a search of the files
  // could run in the middle of a masking pass.
  bool Settled() { return mask_->Idle().wait_for(30s) == std::future_status::ready; }
  std::vector<traffic::ID> Masked() {
    std::lock_guard lock(mu_);
    return masked_;
  }
  // Lines of the database files and body files that hold the text (in any letter case when
  // `fold`).
  int Grep(const std::string& text, bool fold = false) {
    // The star after the database name takes in files beside it that share its name, where SQLite
    // may still hold recent pages. The -a option makes grep read binary data as text, and -c
    // counts lines, so two hits on one line count once. The exit status is not checked, because
    // grep also fails when it finds nothing, which is the result many tests want.
    auto ran =
        testing::Shell("cat " + testing::Quoted(dir_.File("workspace.db")) + "* $(ls -d " +
                       testing::Quoted(bodies_.Root().string()) + "/* 2>/dev/null) | grep -a " +
                       (fold ? "-i " : "") + "-c " + testing::Quoted(text));
    return std::atoi(ran.output.c_str());
  }
  // The exchanges that the full-text search finds for one term, asked of sqlite3.
  int Found(const std::string& term) {
    // The term is put in double quotes inside the MATCH expression, so it is searched as a phrase
    // and not read as query syntax.
    auto ran = testing::Shell("sqlite3 " + testing::Quoted(dir_.File("workspace.db")) + " " +
                              testing::Quoted("SELECT count(*) FROM exchange_search WHERE "
                                              "exchange_search MATCH '\"" +
                                              term + "\"'"));
    // A failed query prints no number and would read as 0 hits, so the status is checked as well.
    EXPECT_EQ(ran.status, 0) << ran.output;
    return std::atoi(ran.output.c_str());
  }
  // Dereferences the result unchecked, so the identifier must belong to a stored exchange.
  traffic::Detail Stored(const traffic::ID& id) { return *repo_->Get(base::Context(), id); }
  int saves_ = 0;

 private:
  // Declared first because the members below build their paths from it, and so removed last, after
  // the database and the worker are gone.
  testing::TempDir dir_{"client-send"};
  // Mutable, like several members below, because the interface hands out non-const references from
  // const methods.
  mutable RunVariables run_;
  mutable vault::Environments environments_{dir_.path() / "environments"};
  bodyfiles::Store bodies_{dir_.path() / "bodies"};
  std::optional<sqlite::Database> db_;
  // Declared after the database it refers to, so it is destroyed before it.
  mutable std::optional<sqlite::ExchangeRepository> repo_;
  mutable vault::Collections collections_{dir_.path() / "collections"};
  mutable std::optional<StoreTraffic> recorded_;
  std::unique_ptr<HistoryMasker> mask_;
  std::mutex mu_;
  std::vector<traffic::ID> masked_;
  std::jthread worker_;
};

apiclient::RunVariable Value(std::string key, std::string value) {
  apiclient::RunVariable v;
  v.key = std::move(key);
  v.value = std::move(value);
  return v;
}

class ClientScenariosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The origin runs as a separate Python process and is given the log file that Received()
    // reads.
    origin_ = std::make_unique<requester::testing::Peer>(std::vector<std::string>{
        "python3", Source("src/app/client/testdata/logging_origin.py"), log_.File("requests.log")});
    space_ = std::make_shared<TestWorkspace>();
    client_ = std::make_unique<ClientScenarios>(
        ClientDeps{.logger = {},
                   .events = events_,
                   .workspace = [this]() -> l10n::Result<std::shared_ptr<ClientWorkspace>> {
                     // Read on every call, so a test can close and reopen the workspace halfway
                     // through by changing `open_`.
                     if (!open_) return std::unexpected(kNoWorkspace);
                     return std::shared_ptr<ClientWorkspace>(space_);
                   },
                   .executor = requester::Executor("VarnholtDravo/test"),
                   .now = {}});
    run_variables_ = events_->Subscribe<RunVariablesChanged>([this](const RunVariablesChanged& e) {
      // Keeps a short text for each event, since the event's references may not outlive the call:
      // two variables in workspace "w1" become "w1:2".
      published_.push_back(e.workspace + ":" + std::to_string(e.variables.size()));
    });
  }
  apiclient::Request Get(std::string path) {
    apiclient::Request r = apiclient::NewRequest(apiclient::RequestID("~r1"), "probe");
    r.method = "GET";
    r.url = "http://" + origin_->Origin() + path;
    return r;
  }
  // Returns everything logged so far in this test, so a substring may also come from an earlier
  // send.
  std::string Received() { return testing::ReadFile(log_.File("requests.log")); }
  // Always writes the environment "dev" named "Dev", so a second call in one test replaces the
  // variables of the first. Sends pass the identifier, while outcomes report the name. The last
  // flag of a variable marks it as secret.
  apiclient::Environment Saved(std::vector<apiclient::Variable> variables) {
    auto saved = space_->SaveEnvironment(
        base::Context(),
        {.id = apiclient::EnvironmentID("dev"), .name = "Dev", .variables = std::move(variables)});
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved.value_or(apiclient::Environment{});
  }

  testing::TempDir log_{"client-origin"};
  std::unique_ptr<requester::testing::Peer> origin_;
  std::shared_ptr<TestWorkspace> space_;
  std::shared_ptr<base::EventHub> events_ = std::make_shared<base::EventHub>();
  std::unique_ptr<ClientScenarios> client_;
  bool open_ = true;
  std::vector<std::string> published_;
  // Declared last so that the subscription ends before the list it writes to is destroyed.
  base::Subscription run_variables_;
};

TEST_F(ClientScenariosTest, SecretTravelsInClearAndIsStoredMasked) {
  Saved({{"token", "s3cr3t-Value-123", true, true}});
  auto request = Get("/orders");
  request.headers = {{"Authorization", "Bearer {{token}}", true, ""}};
  auto sent = client_->Send(base::Context(), "dev", request);
  ASSERT_TRUE(sent) << sent.error().Message();
  // The wire must carry the real value; only the stored copy is masked.
  EXPECT_THAT(Received(), HasSubstr("Authorization: Bearer s3cr3t-Value-123"));
  EXPECT_EQ(sent->detail.origin, traffic::kOriginClient);
  EXPECT_EQ(sent->detail.request_headers.Get("Authorization"), "Bearer " + kMask);
  EXPECT_TRUE(sent->captures.empty());
  EXPECT_FALSE(sent->problem);
  // No capture rules means no run variable changes, so listeners must hear nothing.
  EXPECT_TRUE(published_.empty());
  ASSERT_TRUE(space_->Settled());
  EXPECT_EQ(space_->Grep("s3cr3t-Value-123"), 0);
}

TEST_F(ClientScenariosTest, SecretInAHostIsMaskedWhateverItsCase) {
  Saved({{"s1", "MiXedHost77", true, true}});
  auto request = Get("/");
  // The top-level name "invalid" is reserved and never resolves, so the lookup fails and the
  // failure text quotes the host. Send still succeeds, because a failed exchange is stored like
  // any other.
  request.url = "http://{{s1}}.invalid/";
  auto sent = client_->Send(base::Context(), "dev", request);
  ASSERT_TRUE(sent) << sent.error().Message();
  ASSERT_EQ(sent->detail.state, traffic::kStateFailed);
  // The failure names the host as looked up, lower-cased.
  const l10n::Phrase& failure = sent->detail.failure_message;
  EXPECT_THAT(base::AsciiLower(failure.text()), Not(HasSubstr("mixedhost77")));
  EXPECT_THAT(failure.text(), HasSubstr(kMask));
  // A phrase keeps its arguments beside its text, so masking the text alone would leave the host
  // in them.
  for (const auto& [name, arg] : failure.args()) {
    if (arg.IsText()) {
      EXPECT_THAT(base::AsciiLower(std::get<std::string>(arg.value())),
                  Not(HasSubstr("mixedhost77")))
          << name;
    }
  }
  EXPECT_EQ(sent->detail.host, kMask + ".invalid");
  ASSERT_TRUE(space_->Settled());
  EXPECT_EQ(space_->Grep("mixedhost77", true), 0);
  EXPECT_EQ(space_->Found("mixedhost77"), 0);
  // Proves that the search index holds this exchange, so the 0 above means the secret is absent
  // and not that nothing was indexed.
  EXPECT_EQ(space_->Found("invalid"), 1);
}

TEST_F(ClientScenariosTest, AnAddressThatCannotBeBuiltFailsWithItsSecretsMasked) {
  Saved({{"tok", "Tok3nValue", true, true}});
  auto request = Get("/");
  // A blank in the host makes the address impossible to build, so the executor returns an error
  // before any exchange exists. This is the path on which SendIn masks the error itself.
  request.url = "http://exa mple{{tok}}/";
  auto sent = client_->Send(base::Context(), "dev", request);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().Key(), "requester.error.url-malformed");
  EXPECT_THAT(sent.error().Message(), Not(HasSubstr("Tok3nValue")));
  // Only the secret is replaced: the typed part "exa mple" stays readable, so the user can find
  // the mistake.
  EXPECT_THAT(sent.error().Message(), HasSubstr("exa mple" + kMask));
  ASSERT_TRUE(sent.error().GetArgs().contains("url"));
  EXPECT_THAT(std::get<std::string>(sent.error().GetArgs().at("url").value()),
              Not(HasSubstr("Tok3nValue")));
  // Without secrets the error is the requester's own.
  request.url = "http://exa mple/";
  EXPECT_THAT(client_->Send(base::Context(), "", request).error().Message(),
              HasSubstr("exa mple/"));
}

TEST_F(ClientScenariosTest, ValueMarkedSecretLaterIsMaskedInHistory) {
  auto request = Get("/keys");
  request.headers = {{"X-Key", "abcd1234", true, ""}};
  auto sent = client_->Send(base::Context(), "", request);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->detail.request_headers.Get("X-Key"), "abcd1234");
  // Shows that Grep can find the value while it is in clear, which gives the final count of 0 its
  // meaning.
  ASSERT_GT(space_->Grep("abcd1234"), 0);

  // No new send happens here. Saving the value as a secret is enough to have the older exchange
  // rewritten.
  Saved({{"apiKey", "abcd1234", true, true}});
  ASSERT_TRUE(space_->Settled());
  EXPECT_THAT(space_->Masked(), ElementsAre(sent->detail.id));
  auto stored = space_->Stored(sent->detail.id);
  EXPECT_EQ(stored.request_headers.Get("X-Key"), kMask);
  EXPECT_THAT(stored.response_body, Not(HasSubstr("abcd1234")));
  EXPECT_EQ(space_->Grep("abcd1234"), 0);
}

TEST_F(ClientScenariosTest, EncodedFormsOfSecretsAreMasked) {
  Saved({{"pass", "p4ss word", true, true}, {"slash", "ab/cd!ef", true, true}});
  // The password is also typed by hand in form coding, where "+" stands for the blank, so masking
  // has to recognise a spelling that no placeholder produced.
  auto request = Get("/forms?raw=p4ss+word");
  request.method = "POST";
  request.query = {{"s", "{{slash}}", true, ""}, {"p", "{{pass}}", true, ""}};
  request.auth.type = "basic";
  request.auth.username = "me";
  request.auth.password = "{{pass}}";
  request.body.mode = "form";
  request.body.form = {{"f", "{{pass}}", true, ""}, {"g", "{{slash}}", true, ""}};
  auto sent = client_->Send(base::Context(), "dev", request);
  ASSERT_TRUE(sent) << sent.error().Message();
  const std::string received = Received();
  EXPECT_THAT(received, HasSubstr("ab%2Fcd!ef"));
  EXPECT_THAT(received, HasSubstr("Basic " + base::Base64Encode("me:p4ss word")));
  const auto& d = sent->detail;
  // In Base64 the password is mixed with the user name and cannot be cut out, so the whole
  // credential is replaced.
  EXPECT_EQ(d.request_headers.Get("Authorization"), "Basic " + kMask);
  // Short beginnings cover several spellings at once: "p4ss" would reveal "p4ss word", "p4ss+word"
  // and "p4ss%20word" alike.
  for (const std::string_view plain : {"p4ss", "ab%2F", "ab/cd"}) {
    EXPECT_THAT(d.path, Not(HasSubstr(plain))) << d.path;
    EXPECT_THAT(d.request_body, Not(HasSubstr(plain))) << d.request_body;
  }
}

// Secrets typed into the address go out as the requester writes them (blanks escaped, a "#"
// starting the fragment); neither the answer, the stored row, the database files nor the
// history masker's later pass keep any form of them.
TEST_F(ClientScenariosTest, SecretsInTheAddressAreMaskedInEveryFormTheAddressGaveThem) {
  const std::vector<apiclient::Variable> secrets{{"pw", "PW x/y+z@1", true, true},
                                                 {"amp", "amp&hash#Secret2", true, true}};
  auto request = Get("/ok/{{pw}}?k={{pw}}&h={{amp}}");
  // Sent before the values are secret, then sent again once they are.
  Saved({{"pw", "PW x/y+z@1", true, false}, {"amp", "amp&hash#Secret2", true, false}});
  auto before = client_->Send(base::Context(), "dev", request);
  ASSERT_TRUE(before) << before.error().Message();
  // Only the blank is escaped, to %20, while "/", "+" and "@" stay. The second value ends at its
  // "#", which starts the fragment, so the origin sees just "amp&hash".
  EXPECT_THAT(Received(), HasSubstr("GET /ok/PW%20x/y+z@1?k=PW%20x/y+z@1&h=amp&hash\n"));
  ASSERT_GT(space_->Grep("amp&hash"), 0);

  Saved(secrets);
  auto sent = client_->Send(base::Context(), "dev", request);
  ASSERT_TRUE(sent) << sent.error().Message();
  // Each of the three places collapses to one mask, including the last, where only the part before
  // the "#" was sent.
  const std::string want = "/ok/" + kMask + "?k=" + kMask + "&h=" + kMask;
  EXPECT_EQ(sent->detail.path, want);
  ASSERT_TRUE(space_->Settled());
  // The exchange sent before the values were secret ends up the same as the later one, although
  // the masker rewrote it afterwards and SendIn never masked it.
  EXPECT_EQ(space_->Stored(before->detail.id).path, want);
  EXPECT_EQ(space_->Stored(sent->detail.id).path, want);
  for (const std::string form : {"PW%20x", "PW x", "PW+x", "amp&hash", "amp%26hash"}) {
    EXPECT_EQ(space_->Grep(form), 0) << form;
  }
  EXPECT_EQ(space_->Grep("%E2%80%A2"), 0) << "the mask is stored readable";
}

// The requester keeps up to 5 MiB of an answer inline; the store keeps what it kept.
TEST_F(ClientScenariosTest, ABinaryAnswerOfFiveMebibytesIsStoredInline) {
  constexpr std::int64_t kFive = 5 * 1024 * 1024;
  auto sent = client_->Send(base::Context(), "", Get("/binary/" + std::to_string(kFive)));
  ASSERT_TRUE(sent) << sent.error().Message();
  const auto& d = sent->detail;
  EXPECT_EQ(d.response_size, kFive);
  // An empty reference means that the body lies in the row itself and not in a body file.
  EXPECT_EQ(d.response_body_ref, "");
  ASSERT_EQ(d.response_body.size(), static_cast<std::size_t>(kFive));
  // The origin's byte at position i is expected to be i * 7 modulo 256. The last position,
  // 5242879, leaves 255 modulo 256, and 255 * 7 = 1785 leaves 249, so a body that was cut or
  // shifted would show.
  EXPECT_EQ(static_cast<unsigned char>(d.response_body[kFive - 1]), (kFive - 1) * 7 % 256);
  EXPECT_EQ(space_->Stored(d.id).response_body.size(), static_cast<std::size_t>(kFive));
}

TEST_F(ClientScenariosTest, CapturesRunVariablesAndProblems) {
  auto request = Get("/login");
  // The first rule captures a secret into a run variable only, and the second also asks for the
  // environment.
  request.captures = {
      {.enabled = true, .source = "body", .path = "token", .variable = "tok", .secret = true},
      {.enabled = true, .source = "body", .path = "id", .variable = "id", .environment = true}};
  auto sent = client_->Send(base::Context(), "", request);
  ASSERT_TRUE(sent) << sent.error().Message();
  ASSERT_EQ(sent->captures.size(), 2u);
  EXPECT_EQ(sent->captures[0].status, "captured");
  // No environment was chosen, so the second rule's write is reported as a problem, yet the send
  // succeeds and both values become run variables.
  EXPECT_EQ(sent->problem->code, kProblemNoEnvironment);
  // Both values are set in one step, so there is one event with two variables and not two events.
  EXPECT_THAT(published_, ElementsAre("w1:2"));
  // The captured secret is hidden in the exchange that gave it.
  EXPECT_THAT(sent->detail.response_body, Not(HasSubstr("captured-Secret-9")));
  EXPECT_THAT(sent->detail.response_body, HasSubstr(kMask));

  // The run variable is used by the next send; a strict send with a value only the extra values
  // define goes out, the extra value winning over the run variable.
  auto next = Get("/use?t={{tok}}&x={{only}}");
  RoadOptions strict;
  strict.strict = true;
  // The run variable fills "tok", but "only" is defined nowhere, so the strict check refuses the
  // send.
  EXPECT_FALSE(client_->SendIn(base::Context(), *space_, "", next, strict));
  strict.extra = {Value("only", "extra-1"), Value("tok", "override")};
  auto road = client_->SendIn(base::Context(), *space_, "", next, strict);
  ASSERT_TRUE(road) << road.error().Message();
  EXPECT_THAT(Received(), HasSubstr("GET /use?t=override&x=extra-1"));

  // Taking the masked value back from the stored response changes nothing.
  auto taken = client_->CaptureNow(base::Context(), sent->detail.id, 0, "", request);
  // The stored body now holds the mask where the token was, so the rule finds something but must
  // not store it.
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->capture.status, kCaptureMasked);
  EXPECT_EQ(taken->capture.value, "");

  // Written into an environment; a second equal write leaves the file alone.
  Saved({{"id", "old", true, false}});
  // Taken after Saved, whose own write would otherwise be counted.
  const int saves = space_->saves_;
  auto into = client_->Send(base::Context(), "dev", request);
  ASSERT_TRUE(into);
  EXPECT_EQ(into->environment, "Dev");
  EXPECT_FALSE(into->problem);
  // The captured id differs from "old", which costs one write. The next send captures the same id
  // and must add none.
  EXPECT_EQ(space_->saves_, saves + 1);
  ASSERT_TRUE(client_->Send(base::Context(), "dev", request));
  EXPECT_EQ(space_->saves_, saves + 1);

  // An unknown environment fails while the variables are resolved, before the request is sent, so
  // it is an error here and not a problem in the outcome.
  EXPECT_FALSE(client_->Send(base::Context(), "gone", request)) << "missing environment";
}

TEST_F(ClientScenariosTest, FailedAndCancelledSendsAreStored) {
  auto request = Get("/nowhere");
  // Nothing listens on this port, so the connection fails. The exchange is stored as failed and
  // its rule is skipped, since there is no response to read.
  request.url = "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/x";
  request.captures = {{.enabled = true, .source = "body", .path = "id", .variable = "id"}};
  auto failed = client_->Send(base::Context(), "", request);
  ASSERT_TRUE(failed) << failed.error().Message();
  EXPECT_EQ(failed->detail.state, traffic::kStateFailed);
  EXPECT_EQ(failed->captures[0].status, "skipped");

  std::stop_source stop;
  std::jthread canceller([&] {
    // Waits until the origin has logged the request, so the cancellation arrives when it is
    // already out. The 30 second limit makes it cancel anyway if the request never shows up.
    for (auto until = std::chrono::steady_clock::now() + 30s;
         Received().find("/stall") == std::string::npos &&
         std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(5ms);
    }
    stop.request_stop();
  });
  auto road = client_->SendIn(base::Context(stop.get_token()), *space_, "", Get("/stall"), {});
  // A cancelled send still returns a result: storing runs on a context that ignores the
  // cancellation, and the row is marked failed.
  ASSERT_TRUE(road) << road.error().Message();
  EXPECT_EQ(space_->Stored(road->stored).state, traffic::kStateFailed);
}

TEST_F(ClientScenariosTest, CaptureNowRefusesOtherExchangesAndRules) {
  auto request = Get("/");
  request.captures = {{.enabled = true, .source = "body", .path = "id", .variable = "id"}};
  // This exchange is saved straight into the store and does not come from the client, which is the
  // case that CaptureNow refuses.
  auto proxied = dravo::testing::CompletedExchange("P1", "api.test", "/", 200);
  ASSERT_TRUE(space_->ClientExchanges()->SaveBatch({}, {proxied}));
  EXPECT_TRUE(
      client_->CaptureNow({}, traffic::ID("P1"), 0, "", request).error().Is(kNotClientExchange));
  // The request has a single rule, so position 1 is out of range. That check comes before the
  // exchange is read, so the error concerns the rule although the exchange would be refused too.
  EXPECT_TRUE(
      client_->CaptureNow({}, traffic::ID("P1"), 1, "", request).error().Is(kNoCaptureRule));

  // Sent without rules, so the one event below can only come from CaptureNow.
  auto sent = client_->Send({}, "", Get("/plain"));
  ASSERT_TRUE(sent);
  auto taken = client_->CaptureNow({}, sent->detail.id, 0, "", request);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->capture.value, "42");
  EXPECT_THAT(published_, ElementsAre("w1:1"));
  auto hints = client_->CaptureHints({}, sent->detail.id);
  ASSERT_TRUE(hints);
  EXPECT_FALSE(hints->body.empty());
}

TEST_F(ClientScenariosTest, WithoutWorkspace) {
  open_ = false;
  // Without a workspace the list is simply empty, while the calls that change or send something
  // return an error.
  EXPECT_TRUE(client_->RunVariables().empty());
  EXPECT_TRUE(client_->RemoveRunVariable("x").error().Is(kNoWorkspace));
  EXPECT_TRUE(client_->ClearRunVariables().error().Is(kNoWorkspace));
  EXPECT_TRUE(client_->Send(base::Context(), "", Get("/")).error().Is(kNoWorkspace));
  open_ = true;
  EXPECT_TRUE(client_->ClearRunVariables());
  EXPECT_TRUE(published_.empty()) << "nothing to clear tells no listener";
}

TEST_F(ClientScenariosTest, CurlOfARecordedExchangeReadsABodyFileAndKeepsItsCoding) {
  auto recorded = dravo::testing::CompletedExchange("B1", "api.test", "/upload", 200);
  recorded.request.method = "PUT";
  recorded.request.url->raw_query = "x=1";
  // The body is kept as recorded, still compressed, so its coding header has to stay in the
  // command. The length is left out, as curl works it out from the data it sends.
  recorded.request.headers = {{"Content-Encoding", {"gzip"}}, {"Content-Length", {"9"}}};
  recorded.request.body = {.size = 9,
                           .media_type = {},
                           .storage = traffic::kStorageFile,
                           .inline_bytes = "",
                           .ref = "B1.request"};
  recorded.request.truncated = true;
  ASSERT_TRUE(space_->ClientExchanges()->SaveBatch({}, {recorded}));
  auto copied = client_->CurlForExchange({}, traffic::ID("B1"));
  ASSERT_TRUE(copied) << copied.error().Message();
  const std::string path = (space_->BodyFiles().Root() / "B1.request").string();
  EXPECT_THAT(copied->command, HasSubstr("-X PUT"));
  EXPECT_THAT(copied->command, HasSubstr("'http://api.test/upload?x=1'"));
  EXPECT_THAT(copied->command, HasSubstr("-H 'Content-Encoding: gzip'"));
  EXPECT_THAT(copied->command, Not(HasSubstr("Content-Length")));
  // The --data-binary option sends the file byte for byte, whereas curl's plain data option drops
  // line breaks and would damage a compressed body.
  EXPECT_THAT(copied->command, HasSubstr("--data-binary @'" + path + "'"));
  // Compares the whole list, so the order counts and a further warning would fail the test. The
  // body is both kept in a file and truncated, hence both notes.
  EXPECT_EQ(copied->warnings,
            (std::vector<std::string>{
                "The request body is large, so the command reads it from the body file on this "
                "computer.",
                "The request body wasn’t saved in full, so the command contains only its "
                "beginning."}));
  open_ = false;
  EXPECT_TRUE(client_->CurlForExchange({}, traffic::ID("B1")).error().Is(kNoWorkspace));
}

}  // namespace
}  // namespace dravo::app
