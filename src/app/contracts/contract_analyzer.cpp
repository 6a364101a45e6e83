#include "app/contracts/contract_analyzer.h"

#include <chrono>
#include <map>

#include "app/contracts/body_shape.h"
#include "app/contracts/contract_key.h"
#include "base/strings.h"
#include "domain/apiclient/secrets.h"

namespace dravo::app {

using namespace std::chrono_literals;

namespace {

// Store calls end on their own after this, whatever becomes of the analyzer: stopping never
// breaks a write in the middle.
constexpr auto kStoreTimeout = 10s;

base::Context StoreContext() { return base::Context::Background().WithTimeout(kStoreTimeout); }

// Whether the path lies inside the JSON text of a string: a "~" that no backslash escapes.
bool InsideEmbedded(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      ++i;
    } else if (path[i] == '~') {
      return true;
    }
  }
  return false;
}

}  // namespace

LiveContractAnalyzer::LiveContractAnalyzer(ContractAnalyzerDeps deps)
    : deps_(std::move(deps)), recent_(kRemembered) {
  known_.reserve(kRemembered);
  if (!deps_.notify) deps_.notify = [](const ContractChange&) {};
}

LiveContractAnalyzer::~LiveContractAnalyzer() { Stop(); }

void LiveContractAnalyzer::Start(const base::Context& ctx) {
  if (loop_.joinable()) return;
  loop_ = std::jthread([this, parent = ctx.token()](std::stop_token stop) {
    // Either the session's context or Stop ends the loop.
    std::stop_source ends;
    std::stop_callback by_session(parent, [&] { ends.request_stop(); });
    std::stop_callback by_stop(stop, [&] { ends.request_stop(); });
    Loop(ends.get_token());
  });
}

void LiveContractAnalyzer::Stop() {
  std::call_once(stopping_, [this] {
    if (!loop_.joinable()) return;
    loop_.request_stop();
    loop_.join();
  });
}

void LiveContractAnalyzer::Loop(std::stop_token stop) {
  const base::Context ctx(stop);
  while (true) {
    std::vector<Job> batch;
    {
      std::unique_lock lock(queue_mu_);
      if (!queue_cv_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
      while (!queue_.empty() && batch.size() < kBatch) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    Analyze(ctx, batch);
  }
}

void LiveContractAnalyzer::Offer(const std::vector<traffic::Record>& records) {
  for (const auto& record : records) {
    const traffic::Exchange& exchange = record.exchange;
    auto key = ContractKeyOf(exchange);
    if (!key && !ScansEmbeddedJSON(exchange)) continue;
    const std::string& id = exchange.id.String();
    if (!Remember(id)) continue;
    bool queued = false;
    {
      std::lock_guard lock(queue_mu_);
      if (queue_.size() < kQueue) {
        queue_.push_back({key.value_or(contract::Key{}), key.has_value(), exchange});
        queued = true;
      }
    }
    if (queued) {
      queue_cv_.notify_one();
      continue;
    }
    // A later delivery of the same exchange may still be queued.
    Forget(id);
    SignalLagged();
    const std::int64_t n = skipped_.fetch_add(1) + 1;
    if (n % 100 == 1) {
      deps_.logger.Warn("contract analysis queue overflowed, some responses not analyzed",
                        {{"skipped", n}});
    }
  }
}

bool LiveContractAnalyzer::Remember(const std::string& id) {
  std::lock_guard lock(mu_);
  if (known_.contains(id)) return false;
  if (!recent_[next_].empty()) known_.erase(recent_[next_]);
  recent_[next_] = id;
  next_ = (next_ + 1) % kRemembered;
  known_.insert(id);
  return true;
}

void LiveContractAnalyzer::Forget(const std::string& id) {
  std::lock_guard lock(mu_);
  known_.erase(id);
}

void LiveContractAnalyzer::SignalLagged() {
  {
    std::lock_guard lock(lagged_mu_);
    lagged_ = true;
  }
  lagged_cv_.notify_all();
}

bool LiveContractAnalyzer::WaitLagged(const base::Context& ctx) {
  std::unique_lock lock(lagged_mu_);
  std::stop_token token = ctx.token();
  bool woken = ctx.deadline()
                   ? lagged_cv_.wait_until(lock, token, *ctx.deadline(), [&] { return lagged_; })
                   : lagged_cv_.wait(lock, token, [&] { return lagged_; });
  if (!woken) return false;
  lagged_ = false;
  return true;
}

std::size_t LiveContractAnalyzer::QueueLength() const {
  std::lock_guard lock(queue_mu_);
  return queue_.size();
}

bool LiveContractAnalyzer::Busy() const {
  std::lock_guard lock(queue_mu_);
  return !queue_.empty();
}

void LiveContractAnalyzer::MaskSecrets(std::vector<std::string> values) {
  auto shared = std::make_shared<const std::vector<std::string>>(std::move(values));
  std::lock_guard lock(secrets_mu_);
  secrets_ = std::move(shared);
}

void LiveContractAnalyzer::Mask(contract::Shape& shape) const {
  std::shared_ptr<const std::vector<std::string>> secrets;
  {
    std::lock_guard lock(secrets_mu_);
    secrets = secrets_;
  }
  if (!secrets || secrets->empty()) return;
  for (auto& field : shape.fields) {
    for (auto& [type, example] : field.examples)
      example = apiclient::MaskSecrets(example, *secrets);
  }
}

void LiveContractAnalyzer::Hold(const std::vector<contract::Key>& keys) {
  auto held = std::make_shared<const std::set<contract::Key>>(keys.begin(), keys.end());
  std::lock_guard lock(mu_);
  held_ = std::move(held);
  guarded_ = true;
}

void LiveContractAnalyzer::Release() {
  std::lock_guard lock(mu_);
  held_.reset();
}

void LiveContractAnalyzer::Announce(const ContractChange& change) { deps_.notify(change); }

void LiveContractAnalyzer::AnnounceEmbeddedJSON(
    const std::vector<traffic::EmbeddedJSONMark>& marks) {
  ContractChange change;
  change.embedded_json = marks;
  Announce(change);
}

traffic::EmbeddedJSON LiveContractAnalyzer::EmbeddedJSONOf(const base::Context& ctx,
                                                           const traffic::Detail& exchange) {
  auto shape = DetailShape(ctx, exchange);
  if (!shape) return {};
  return EmbeddedJSONMarkOf(exchange.id, shape->fields).json;
}

traffic::EmbeddedJSONMark LiveContractAnalyzer::EmbeddedJSONMarkOf(
    const traffic::ID& exchange, const std::vector<contract::Field>& fields) {
  traffic::EmbeddedJSONMark mark{.exchange = exchange, .json = {}};
  for (const auto& field : fields) {
    if (!field.types.Has(contract::kJson) || InsideEmbedded(field.path)) continue;
    ++mark.json.total;
    if (mark.json.paths.size() < 3) mark.json.paths.push_back(field.path);
  }
  return mark;
}

std::optional<contract::Shape> LiveContractAnalyzer::Read(const base::Context& ctx,
                                                          const BodySource& source,
                                                          const traffic::ID& exchange, bool log) {
  if (!deps_.open) return std::nullopt;
  auto body = OpenDecoded(deps_.open, source);
  if (!body) {
    if (log) {
      deps_.logger.Debug("open response body for contract",
                         {{"exchange", exchange.String()}, {"error", body.error()}});
    }
    return std::nullopt;
  }
  auto shape = contract::Parse(ReaderOf(ctx, **body), source.truncated);
  (void)(*body)->Finish();
  if (!shape) return std::nullopt;
  Mask(*shape);
  return std::move(*shape);
}

std::optional<contract::Shape> LiveContractAnalyzer::ShapeOf(const base::Context& ctx,
                                                             const traffic::Exchange& exchange) {
  const traffic::Response& response = *exchange.response;
  BodySource source{.inline_bytes = response.body.inline_bytes,
                    .ref = response.body.ref,
                    .encoding = response.headers.Get("Content-Encoding"),
                    .truncated = response.truncated};
  return Read(ctx, source, exchange.id, true);
}

std::optional<contract::Shape> LiveContractAnalyzer::DetailShape(const base::Context& ctx,
                                                                 const traffic::Detail& exchange) {
  auto source = BodyOf("response", exchange);
  if (!source) return std::nullopt;
  return Read(ctx, *source, exchange.id, false);
}

void LiveContractAnalyzer::Admit(std::vector<Job>& batch) {
  std::shared_ptr<const std::set<contract::Key>> held;
  bool guarded = false;
  {
    std::lock_guard lock(mu_);
    held = held_;
    guarded = guarded_;
  }
  if (!guarded) return;
  std::vector<std::string> ids;
  for (const auto& job : batch) {
    if (job.keyed) ids.push_back(job.exchange.id.String());
  }
  std::map<std::string, bool> checked;
  if (!ids.empty() && deps_.repository) {
    auto found = deps_.repository->CheckedAmong(StoreContext(), ids);
    if (found) {
      checked = std::move(*found);
    } else {
      deps_.logger.Warn("read checked contract responses", {{"error", found.error()}});
    }
  }
  for (auto& job : batch) {
    if (!job.keyed) continue;
    if (checked.contains(job.exchange.id.String())) {
      job.keyed = false;
    } else if (held && held->contains(job.key)) {
      Forget(job.exchange.id.String());
      job.keyed = false;
    }
  }
}

void LiveContractAnalyzer::Analyze(const base::Context& ctx, std::vector<Job>& batch) {
  std::lock_guard work(work_);
  Admit(batch);
  std::vector<contract::Key> keys;
  std::vector<std::string> exchanges;
  std::map<contract::Key, std::vector<contract::Response>> responses;
  std::vector<traffic::EmbeddedJSONMark> embedded;
  embedded.reserve(batch.size());
  for (auto& job : batch) {
    auto shape = ShapeOf(ctx, job.exchange);
    // Given up: nothing of the batch is written or announced.
    if (ctx.Done()) return;
    embedded.push_back(EmbeddedJSONMarkOf(job.exchange.id,
                                          shape ? shape->fields : std::vector<contract::Field>{}));
    if (!shape || !job.keyed || !deps_.repository) continue;
    auto [at, added] = responses.try_emplace(job.key);
    if (added) keys.push_back(job.key);
    exchanges.push_back(job.exchange.id.String());
    at->second.push_back({.exchange = job.exchange.id.String(),
                          .at = job.exchange.started_at,
                          .server = job.exchange.server.address,
                          .shape = std::move(*shape)});
  }

  ContractChange change;
  bool observed = false;
  if (!keys.empty()) {
    auto contracts = ObserveBatch(keys, exchanges, responses);
    if (!contracts) {
      deps_.logger.Error("save contract analysis",
                         {{"responses", batch.size()}, {"error", contracts.error()}});
    } else {
      observed = true;
      for (const auto& c : *contracts) {
        for (const auto& event : c.events) {
          for (const auto& mark : event.marks) {
            if (mark.total > 0) change.marks.push_back(mark);
          }
        }
      }
      change.contracts = std::move(*contracts);
    }
  }
  change.embedded_json = StoreEmbeddedJSON(std::move(embedded));
  if (change.embedded_json.empty() && !observed) return;
  Announce(change);
}

l10n::Result<std::vector<contract::Contract>> LiveContractAnalyzer::ObserveBatch(
    const std::vector<contract::Key>& keys, const std::vector<std::string>& exchanges,
    const std::map<contract::Key, std::vector<contract::Response>>& responses) {
  auto edit = [&](std::vector<contract::Contract> contracts) {
    for (auto& c : contracts) {
      const bool formed = c.Formed();
      auto it = responses.find(c.key);
      if (it == responses.end()) continue;
      for (const auto& response : it->second) (void)c.Observe(response);
      if (!formed) continue;
      // The store upserts the fields it is given: a formed contract writes back only the
      // fields this batch touched.
      std::unordered_set<std::string_view> touched;
      for (const auto& response : it->second) {
        for (const auto& field : response.shape.fields) touched.insert(field.path);
      }
      std::erase_if(c.fields, [&](const contract::BaselineField& f) {
        return !touched.contains(std::string_view(f.path));
      });
    }
    return contracts;
  };
  return deps_.repository->Update(StoreContext(), keys, exchanges, edit);
}

std::vector<traffic::EmbeddedJSONMark> LiveContractAnalyzer::StoreEmbeddedJSON(
    std::vector<traffic::EmbeddedJSONMark> marks) {
  if (marks.empty() || !deps_.embedded) return {};
  // Marks of 0 are stored too: they record the response as scanned.
  if (auto stored = deps_.embedded(StoreContext(), marks); !stored) {
    deps_.logger.Error("save embedded json marks",
                       {{"responses", marks.size()}, {"error", stored.error()}});
    SignalLagged();
    return {};
  }
  std::erase_if(marks, [](const traffic::EmbeddedJSONMark& m) { return m.json.total <= 0; });
  return marks;
}

std::unique_ptr<ContractAnalyzer> NewContractAnalyzer(const ContractAnalyzerDeps& deps) {
  return std::make_unique<LiveContractAnalyzer>(deps);
}

}  // namespace dravo::app
