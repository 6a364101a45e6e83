#pragma once

// The live contract analyzer of a workspace session: it takes the exchanges the traffic recorder
// saved, reads the JSON responses into shapes on a thread of its own, learns and checks them
// against their contracts in one store transaction per batch and announces what changed.
// Offering never waits: what does not fit into the queue is counted and left to the history
// check.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "app/contracts/contract_learning.h"
#include "app/hooks/contracts.h"
#include "domain/contract/repository.h"

namespace dravo::app {

class LiveContractAnalyzer final : public ContractAnalyzer, public ContractLearning {
 public:
  static constexpr std::size_t kQueue = 512;
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kRemembered = 4096;

  explicit LiveContractAnalyzer(ContractAnalyzerDeps deps);
  ~LiveContractAnalyzer() override;
  LiveContractAnalyzer(const LiveContractAnalyzer&) = delete;
  LiveContractAnalyzer& operator=(const LiveContractAnalyzer&) = delete;

  void Start(const base::Context& ctx) override;
  void Stop() override;
  void Offer(const std::vector<traffic::Record>& records) override;
  bool ExaminesEmbeddedJSON() const override { return static_cast<bool>(deps_.embedded); }
  traffic::EmbeddedJSON EmbeddedJSONOf(const base::Context& ctx,
                                       const traffic::Detail& exchange) override;
  void AnnounceEmbeddedJSON(const std::vector<traffic::EmbeddedJSONMark>& marks) override;
  bool WaitLagged(const base::Context& ctx) override;
  bool Busy() const override;
  void MaskSecrets(std::vector<std::string> values) override;
  ContractLearning* Learning() override { return this; }

  void Announce(const ContractChange& change) override;
  void Hold(const std::vector<contract::Key>& keys) override;
  void Release() override;
  std::mutex& Work() override { return work_; }
  std::optional<contract::Shape> DetailShape(const base::Context& ctx,
                                             const traffic::Detail& exchange) override;
  std::size_t QueueLength() const override;
  contract::Repository* Store() const override { return deps_.repository; }
  l10n::Result<std::vector<contract::Contract>> ObserveBatch(
      const std::vector<contract::Key>& keys, const std::vector<std::string>& exchanges,
      const std::map<contract::Key, std::vector<contract::Response>>& responses) override;
  std::vector<traffic::EmbeddedJSONMark> StoreEmbeddedJSON(
      std::vector<traffic::EmbeddedJSONMark> marks) override;

  // Responses dropped because the queue was full.
  std::int64_t Skipped() const { return skipped_.load(); }

  // The embedded-JSON mark of a response from its shape's fields: the json-typed fields that
  // are not themselves inside embedded JSON, the first three of their paths listed.
  static traffic::EmbeddedJSONMark EmbeddedJSONMarkOf(const traffic::ID& exchange,
                                                      const std::vector<contract::Field>& fields);

 private:
  struct Job {
    contract::Key key;
    bool keyed = false;
    traffic::Exchange exchange;
  };

  void Loop(std::stop_token stop);
  void Analyze(const base::Context& ctx, std::vector<Job>& batch);
  void Admit(std::vector<Job>& batch);
  std::optional<contract::Shape> ShapeOf(const base::Context& ctx,
                                         const traffic::Exchange& exchange);
  std::optional<contract::Shape> Read(const base::Context& ctx, const BodySource& source,
                                      const traffic::ID& exchange, bool log);
  void Mask(contract::Shape& shape) const;
  bool Remember(const std::string& id);
  void Forget(const std::string& id);
  void SignalLagged();

  ContractAnalyzerDeps deps_;

  mutable std::mutex queue_mu_;
  std::condition_variable_any queue_cv_;
  std::deque<Job> queue_;
  std::atomic<std::int64_t> skipped_{0};

  std::mutex lagged_mu_;
  std::condition_variable_any lagged_cv_;
  bool lagged_ = false;

  // Guards known_, recent_, next_, held_ and guarded_.
  std::mutex mu_;
  std::unordered_set<std::string> known_;
  std::vector<std::string> recent_;
  std::size_t next_ = 0;
  std::shared_ptr<const std::set<contract::Key>> held_;
  bool guarded_ = false;

  std::mutex work_;

  mutable std::mutex secrets_mu_;
  std::shared_ptr<const std::vector<std::string>> secrets_;

  std::once_flag stopping_;
  std::jthread loop_;
};

std::unique_ptr<ContractAnalyzer> NewContractAnalyzer(const ContractAnalyzerDeps& deps);

}  // namespace dravo::app
