#include "app/client/history_mask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/client/body_coding.h"
#include "app/repository_double_test.h"
#include "domain/apiclient/environment.h"
#include "platform/capture/decode.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "testing/command.h"
#include "testing/exchanges.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kMask(apiclient::kMask);

// Answers every page with as many candidates as remain of `total`, none changed.
class PagedRepository final : public testing::RepositoryDouble {
 public:
  explicit PagedRepository(int total) : left_(total) {}
  l10n::Result<traffic::MaskedPage> MaskHistory(const base::Context& ctx, const traffic::Origin&,
                                                std::int64_t after, int batch,
                                                const traffic::Masking&) override {
    std::lock_guard lock(mu_);
    if (ctx.Done()) return std::unexpected(l10n::Error::Plain("interrupted"));
    const int scanned = std::min(batch, left_);
    left_ -= scanned;
    pages_.push_back(scanned);
    cursors_.push_back(after);
    ++calls_;
    return traffic::MaskedPage{.next = after + scanned, .scanned = scanned};
  }
  std::vector<int> Pages() {
    std::lock_guard lock(mu_);
    return pages_;
  }
  int Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  int left_;
  int calls_ = 0;
  std::vector<int> pages_;
  std::vector<std::int64_t> cursors_;
};

struct Done {
  std::mutex mu;
  std::vector<std::vector<std::string>> values;
  std::vector<std::vector<traffic::ID>> ids;
  HistoryMaskDone Callback() {
    return [this](const std::vector<std::string>& v, const std::vector<traffic::ID>& i) {
      std::lock_guard lock(mu);
      values.push_back(v);
      ids.push_back(i);
    };
  }
};

bool Settles(HistoryMask& mask) { return mask.Idle().wait_for(30s) == std::future_status::ready; }

TEST(HistoryMaskTest, WalksPagesUntilOneIsNotFull) {
  for (auto [total, want] : {std::pair{450, std::vector<int>{200, 200, 50}},
                             std::pair{400, std::vector<int>{200, 200, 0}}}) {
    PagedRepository repository(total);
    Done done;
    HistoryMasker mask({.done = done.Callback(), .repository = &repository, .pause = 1ms});
    EXPECT_TRUE(Settles(mask));  // nothing pending
    mask.Offer({});
    EXPECT_TRUE(Settles(mask));
    mask.Offer({"abcd", "longer-value", "abcd"});
    mask.Offer({"abcd"});
    std::stop_source stop;
    std::jthread worker([&] { mask.Run(base::Context(stop.get_token())); });
    ASSERT_TRUE(Settles(mask));
    stop.request_stop();
    worker.join();
    EXPECT_EQ(repository.Pages(), want);
    std::lock_guard lock(done.mu);
    ASSERT_EQ(done.values.size(), 1u);
    EXPECT_THAT(done.values[0], ElementsAre("longer-value", "abcd"));
  }
}

TEST(HistoryMaskTest, StoppedPassReportsNothing) {
  PagedRepository repository(1'000'000);
  Done done;
  HistoryMasker mask({.done = done.Callback(), .repository = &repository, .pause = 1ms});
  mask.Offer({"abcd"});
  std::stop_source stop;
  std::jthread worker([&] { mask.Run(base::Context(stop.get_token())); });
  for (auto until = std::chrono::steady_clock::now() + 30s;
       repository.Calls() < 3 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::yield();
  }
  stop.request_stop();
  worker.join();
  std::lock_guard lock(done.mu);
  EXPECT_THAT(done.values, IsEmpty());
}

TEST(MaskNeedlesTest, VariantsAndTheirJsonForms) {
  EXPECT_THAT(MaskNeedles({"a\"b c"}),
              ElementsAre("asic ", "ASIC ", "Content-Encoding", "content-encoding", "a%22b%20c",
                          "a%22b+c", "a\"b c", "a\\\"b c", "a\"b%20c", "a\\\"b%20c"));
  // An address keeps what a request line may carry as it is, and loses what follows a "#".
  EXPECT_THAT(MaskNeedles({"amp&hash#Secret2"}),
              ::testing::IsSupersetOf(std::vector<std::string>{"amp&hash", "amp&hash#Secret2",
                                                               "amp%26hash%23Secret2"}));
}

class StoredHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = sqlite::Database::Open(base::Context(), sqlite::DefaultOptions(dir_.File("w.db")));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    repo_.emplace(*db_);
    std::filesystem::create_directories(dir_.path() / "logs");
    auto logger = logging::Logger::New(dir_.path() / "logs", logging::kInfo, false);
    ASSERT_TRUE(logger);
    logger_ = *logger;
  }
  traffic::Exchange Client(std::string id, std::string path) {
    auto e = dravo::testing::CompletedExchange(std::move(id), "api.test", std::move(path), 200);
    e.origin = traffic::kOriginClient;
    return e;
  }
  std::string Log() {
    std::string all;
    for (const auto& file : std::filesystem::directory_iterator(dir_.path() / "logs")) {
      all += dravo::testing::ReadFile(file.path());
    }
    return all;
  }
  int Grep(const std::string& value) {
    auto ran =
        dravo::testing::Shell("cat " + dravo::testing::Quoted(dir_.File("w.db")) + "* " +
                              dravo::testing::Quoted(bodies_.Root().string()) +
                              "/* 2>/dev/null | grep -a -c " + dravo::testing::Quoted(value));
    return std::atoi(ran.output.c_str());
  }

  dravo::testing::TempDir dir_{"client-history"};
  bodyfiles::Store bodies_{dir_.path() / "bodies"};
  std::optional<sqlite::Database> db_;
  std::optional<sqlite::ExchangeRepository> repo_;
  logging::Logger logger_;
};

TEST_F(StoredHistoryTest, MasksClientRowsAndBodyFilesOnly) {
  const std::string secret = "abcd1234";
  auto header = Client("E1", "/keys");
  header.request.headers["X-Key"] = {secret};
  header.request.headers["X-Short"] = {"xyz"};
  auto filed = Client("E2", "/file");
  filed.response->headers = {{"Content-Encoding", {"gzip"}}};
  filed.response->body.ref = "E2.response";
  filed.response->body.storage = traffic::kStorageFile;
  filed.response->body.inline_bytes.clear();
  filed.response->body.size = 123;
  ASSERT_TRUE(bodies_.Create("E2.response")->Write(*EncodeBytes(Coding::kGzip, "v=" + secret)));
  auto packed = Client("E5", "/packed");
  packed.response->headers = {{"Content-Encoding", {"gzip"}}};
  packed.response->body.inline_bytes = *EncodeBytes(Coding::kGzip, "{\"key\":\"" + secret + "\"}");
  auto clean = Client("E3", "/clean");
  auto proxied = dravo::testing::CompletedExchange("E4", "api.test", "/proxied-" + secret, 200);
  ASSERT_TRUE(repo_->SaveBatch(base::Context(), {header, filed, packed, clean, proxied}));
  ASSERT_GT(Grep(secret), 0);

  Done done;
  HistoryMasker mask(
      {.logger = logger_,
       .done = done.Callback(),
       .repository = &*repo_,
       .bodies = &bodies_,
       .environments = [secret](const base::Context&) {
         return l10n::Result<std::vector<apiclient::Environment>>(
             std::vector<apiclient::Environment>{
                 {.id = apiclient::EnvironmentID("~e"),
                  .name = "dev",
                  .variables = {{"apiKey", secret, true, true}, {"short", "xyz", true, true}}}});
       }});
  mask.OfferEnvironmentSecrets(base::Context());
  std::stop_source stop;
  std::jthread worker([&] { mask.Run(base::Context(stop.get_token())); });
  ASSERT_TRUE(Settles(mask));
  stop.request_stop();
  worker.join();

  {
    std::lock_guard lock(done.mu);
    ASSERT_EQ(done.ids.size(), 1u);
    EXPECT_THAT(done.ids[0], ElementsAre(traffic::ID("E1"), traffic::ID("E5")));
    EXPECT_THAT(done.values[0], ElementsAre(secret));
  }
  auto masked = repo_->Get(base::Context(), traffic::ID("E1"));
  EXPECT_EQ(masked->request_headers.Get("X-Key"), kMask);
  EXPECT_EQ(masked->request_headers.Get("X-Short"), "xyz");
  EXPECT_EQ(repo_->Get(base::Context(), traffic::ID("E4"))->path, "/proxied-" + secret);
  auto unzipped = dravo::testing::Shell(
      "zcat " + dravo::testing::Quoted((bodies_.Root() / "E2.response").string()));
  EXPECT_EQ(unzipped.output, "v=" + kMask);
  EXPECT_EQ(repo_->Get(base::Context(), traffic::ID("E2"))->response_size, 123);
  auto unpacked = capture::Decode(repo_->Get(base::Context(), traffic::ID("E5"))->response_body,
                                  "gzip", true, 1 << 20);
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(unpacked->bytes, "{\"key\":\"" + kMask + "\"}");
  const std::string log = Log();
  EXPECT_NE(log.find("masked new secrets in client history"), std::string::npos) << log;
  for (const char* field : {"secrets", "candidates", "masked", "took"}) {
    EXPECT_NE(log.find(field), std::string::npos) << field;
  }
}

TEST_F(StoredHistoryTest, MaskedValueLeavesTheDatabaseFiles) {
  const std::string secret = "s3cr3t-Value-123";
  std::vector<traffic::Exchange> sent;
  for (int i = 0; i < 30; ++i) {
    auto e = Client("S" + std::to_string(i), "/search?q=" + secret);
    e.request.headers["Authorization"] = {"Bearer " + secret};
    sent.push_back(std::move(e));
  }
  ASSERT_TRUE(repo_->SaveBatch(base::Context(), sent));
  ASSERT_GT(Grep(secret), 0);
  HistoryMasker mask({.logger = logger_, .repository = &*repo_, .bodies = &bodies_});
  mask.Offer({secret});
  std::stop_source stop;
  std::jthread worker([&] { mask.Run(base::Context(stop.get_token())); });
  ASSERT_TRUE(Settles(mask));
  stop.request_stop();
  worker.join();
  EXPECT_EQ(repo_->Get(base::Context(), traffic::ID("S0"))->request_headers.Get("Authorization"),
            "Bearer " + kMask);
  EXPECT_EQ(Grep(secret), 0);
  EXPECT_EQ(Grep("s3cr3t"), 0) << "the search index keeps no token of it";
}

}  // namespace
}  // namespace dravo::app
