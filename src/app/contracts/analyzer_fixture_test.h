#pragma once

// The workspace the analyzer's and the history check's tests run against.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/contracts/contract_analyzer.h"
#include "platform/storage/bodyfiles/store.h"
#include "platform/storage/sqlite/contract_repository.h"
#include "platform/storage/sqlite/database.h"
#include "platform/storage/sqlite/exchange_repository.h"
#include "testing/command.h"
#include "testing/temp_dir.h"

namespace dravo::app {

inline const base::Context kFixtureContext;

// What a listener received, from any thread.
template <class T>
class Collected {
 public:
  void Add(const T& item) {
    std::lock_guard lock(mu_);
    items_.push_back(item);
    cv_.notify_all();
  }
  // Waits until `done` holds for the items so far; generous for loaded machines.
  bool WaitFor(const std::function<bool(const std::vector<T>&)>& done) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return done(items_); });
  }
  std::vector<T> All() {
    std::lock_guard lock(mu_);
    return items_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<T> items_;
};

// Announcements as the session's listener receives them.
using Announced = Collected<ContractChange>;

inline std::size_t Contracts(const std::vector<ContractChange>& changes) {
  std::size_t n = 0;
  for (const auto& c : changes) n += c.contracts.size();
  return n;
}

// A workspace database, a body store and a log folder, with the live analyzer over them.
class AnalyzerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db =
        sqlite::Database::Open(kFixtureContext, sqlite::DefaultOptions(dir_.File("workspace.db")));
    ASSERT_TRUE(db) << db.error().Message();
    db_.emplace(std::move(*db));
    exchanges_.emplace(*db_);
    contracts_.emplace(*db_);
    std::filesystem::create_directories(dir_.path() / "logs");
    auto logger = logging::Logger::New(dir_.path() / "logs", logging::kDebug, false);
    ASSERT_TRUE(logger) << logger.error().Message();
    logger_ = *logger;
  }

  std::unique_ptr<LiveContractAnalyzer> Make() {
    ContractAnalyzerDeps deps;
    deps.logger = logger_;
    deps.workspace = "w1";
    deps.notify = [this](const ContractChange& c) { announced_.Add(c); };
    deps.repository = &*contracts_;
    deps.embedded = [this](const base::Context& ctx,
                           const std::vector<traffic::EmbeddedJSONMark>& marks) {
      return exchanges_->MarkEmbeddedJSON(ctx, marks);
    };
    deps.open = [this](const BodySource& source) { return OpenBody(bodies_, source); };
    return std::make_unique<LiveContractAnalyzer>(std::move(deps));
  }

  std::vector<traffic::Record> Record(const std::vector<traffic::Exchange>& exchanges) {
    auto saved = exchanges_->SaveBatch(kFixtureContext, exchanges);
    EXPECT_TRUE(saved) << saved.error().Message();
    return saved ? *saved : std::vector<traffic::Record>{};
  }

  std::string Sql(std::string_view script) {
    auto ran =
        testing::Shell("sqlite3 " + testing::Quoted(db_->Path()) + " " + testing::Quoted(script));
    std::string out = ran.output;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  std::string Log() {
    (void)logger_.Close();
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path() / "logs")) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      all += text.str();
    }
    return all;
  }

  testing::TempDir dir_;
  std::optional<sqlite::Database> db_;
  std::optional<sqlite::ExchangeRepository> exchanges_;
  std::optional<sqlite::ContractRepository> contracts_;
  bodyfiles::Store bodies_{dir_.path() / "bodies"};
  logging::Logger logger_;
  Announced announced_;
};

}  // namespace dravo::app
