#include "app/contracts/contract_history.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "app/contracts/contract_analyzer.h"
#include "app/contracts/contract_key.h"

namespace dravo::app {
namespace {

using Clock = std::chrono::steady_clock;

// An endpoint as drifts are counted: host, method and template, the status left out.
contract::Key EndpointOf(const contract::Key& key) {
  return contract::Key{key.host, key.method, key.path_template, 0};
}

std::vector<contract::ExchangeMark> DriftMarks(const std::vector<contract::Contract>& contracts) {
  std::vector<contract::ExchangeMark> out;
  for (const auto& c : contracts) {
    for (const auto& event : c.events) {
      for (const auto& mark : event.marks) {
        if (mark.total > 0) out.push_back(mark);
      }
    }
  }
  return out;
}

}  // namespace

// One check, or the repair: its scope, its counts and its cursors.
class LiveContractHistory::Run {
 public:
  Run(LiveContractHistory& history, const base::Context& ctx, contract::Node scope, bool quiet)
      : h_(history),
        a_(*history.analyzer_),
        store_(*history.deps_.store),
        ctx_(ctx),
        quiet_(quiet) {
    check_.state = std::string(kCheckRunning);
    check_.scope = std::move(scope);
  }

  const ContractCheck& check() const { return check_; }
  ContractCheck& check() { return check_; }

  l10n::Result<void> Execute() {
    if (auto filled = FillTemplates(); !filled) return filled;
    auto backlog = store_.Backlog(ctx_, check_.scope);
    if (!backlog) return std::unexpected(backlog.error());
    std::vector<contract::Key> keys;
    for (const auto& b : *backlog) {
      const contract::CheckMode mode = b.Mode();
      if (mode == contract::CheckMode::kNone) continue;
      modes_[b.key] = mode;
      keys.push_back(b.key);
      check_.total += b.Work();
    }
    if (keys.empty()) {
      auto outstanding = store_.Outstanding(ctx_, check_.scope);
      if (!outstanding) return std::unexpected(outstanding.error());
      check_.endpoints = outstanding->endpoints;
      if (!outstanding->first.empty()) {
        check_.first = ContractCheckFirst{outstanding->first, outstanding->key};
      }
      return {};
    }
    Report(true);
    a_.Hold(keys);
    auto result = CheckKeys(keys);
    // The unchecked pass released the keys itself when it ran to its end.
    if (!result) a_.Release();
    return result;
  }

  l10n::Result<void> FillTemplates() {
    if (!h_.deps_.fill_templates) return {};
    while (true) {
      auto filled = h_.deps_.fill_templates(ctx_, kTemplateBatch);
      if (!filled) return std::unexpected(filled.error());
      if (*filled < kTemplateBatch) return {};
    }
  }

  // Rebuilds each key, in the order given, under the lock at its end.
  l10n::Result<void> RebuildAll(const std::vector<contract::Key>& keys) {
    for (const auto& key : keys) {
      if (auto rebuilt = Rebuild(key); !rebuilt) return rebuilt;
    }
    return {};
  }

  l10n::Result<void> Split(const std::map<contract::Key, std::vector<std::string>>& mixed) {
    std::vector<contract::Key> keys;
    for (const auto& [key, paths] : mixed) keys.push_back(key);
    std::lock_guard work(a_.Work());
    auto split = a_.Store()->Update(ctx_, keys, {}, [&](std::vector<contract::Contract> loaded) {
      for (auto& c : loaded) {
        auto it = mixed.find(c.key);
        if (it != mixed.end()) c = c.Split(it->second);
      }
      return loaded;
    });
    if (!split) return std::unexpected(split.error());
    ContractChange change;
    change.marks = DriftMarks(*split);
    change.contracts = std::move(*split);
    a_.Announce(change);
    return {};
  }

 private:
  struct Draft {
    contract::Contract contract;
    // The marks taken out of the draft's events, by event position.
    std::map<std::size_t, std::vector<contract::ExchangeMark>> marks;
    std::vector<std::string> ids;
    std::int64_t cursor = 0;
    std::string first;
    std::int64_t first_sequence = 0;
    std::vector<traffic::EmbeddedJSONMark> embedded;
  };

  l10n::Result<void> CheckKeys(const std::vector<contract::Key>& keys) {
    for (const auto& key : keys) {
      if (modes_[key] != contract::CheckMode::kReplayAll) continue;
      if (auto rebuilt = Rebuild(key); !rebuilt) return rebuilt;
      modes_[key] = contract::CheckMode::kUncheckedOnly;
    }
    while (true) {
      if (auto yielded = Yield(); !yielded) return yielded;
      std::lock_guard work(a_.Work());
      auto more = Step();
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        a_.Release();
        return {};
      }
    }
  }

  // Waits while the live analyzer has queued jobs.
  l10n::Result<void> Yield() {
    while (a_.QueueLength() > 0) {
      if (!base::SleepFor(ctx_, kYield)) break;
    }
    if (ctx_.Done()) return std::unexpected(l10n::ContextError(ctx_));
    return {};
  }

  // The shape of a stored response; none, logged with its exchange, when it cannot be read.
  std::optional<contract::Shape> ShapeOf(const traffic::Detail& d) {
    auto shape = a_.DetailShape(ctx_, d);
    if (!shape && !ctx_.Done()) {
      h_.deps_.logger.Warn("read response body for contract check", {{"exchange", d.id.String()}});
    }
    return shape;
  }

  // One page of the unchecked pass; false when there was no further page.
  l10n::Result<bool> Step() {
    auto page = store_.Unchecked(ctx_, check_.scope, cursor_, kPage);
    if (!page) return std::unexpected(page.error());
    if (page->empty()) return false;
    std::vector<contract::Key> keys;
    std::vector<std::string> ids;
    std::map<std::string, std::int64_t> sequences;
    std::map<contract::Key, std::vector<contract::Response>> responses;
    std::vector<traffic::EmbeddedJSONMark> embedded;
    for (const auto& d : *page) {
      cursor_ = d.sequence;
      auto key = ContractKeyOfDetail(d);
      if (!key || !modes_.contains(*key)) continue;
      ids.push_back(d.id.String());
      sequences[ids.back()] = d.sequence;
      auto shape = ShapeOf(d);
      if (ctx_.Done()) return std::unexpected(l10n::ContextError(ctx_));
      embedded.push_back(LiveContractAnalyzer::EmbeddedJSONMarkOf(
          d.id, shape ? shape->fields : std::vector<contract::Field>{}));
      if (!shape) continue;
      auto [at, added] = responses.try_emplace(*key);
      if (added) keys.push_back(*key);
      at->second.push_back({d.id.String(), d.started_at, d.server_address, std::move(*shape)});
    }
    if (ids.empty()) return true;
    auto observed = a_.ObserveBatch(keys, ids, responses);
    if (!observed) return std::unexpected(observed.error());
    Note(*observed, sequences);
    ContractChange change;
    change.marks = DriftMarks(*observed);
    change.contracts = std::move(*observed);
    change.embedded_json = a_.StoreEmbeddedJSON(std::move(embedded));
    if (!change.contracts.empty() || !change.embedded_json.empty()) a_.Announce(change);
    check_.done += static_cast<std::int64_t>(ids.size());
    check_.total = std::max(check_.total, check_.done);
    Report(false);
    return true;
  }

  void Note(const std::vector<contract::Contract>& contracts,
            const std::map<std::string, std::int64_t>& sequences) {
    for (const auto& c : contracts) {
      for (const auto& event : c.events) {
        for (const auto& mark : event.marks) {
          if (mark.total <= 0) continue;
          drifting_.insert(EndpointOf(c.key));
          auto it = sequences.find(mark.exchange);
          if (it != sequences.end()) Found(mark.exchange, it->second, c.key);
        }
      }
    }
    check_.endpoints = static_cast<int>(drifting_.size());
  }

  void Found(const std::string& exchange, std::int64_t sequence, const contract::Key& key) {
    if (check_.first && sequence >= first_sequence_) return;
    check_.first = ContractCheckFirst{exchange, key};
    first_sequence_ = sequence;
  }

  l10n::Result<void> Rebuild(const contract::Key& key) {
    Draft draft;
    draft.contract.key = key;
    while (true) {
      if (auto yielded = Yield(); !yielded) return yielded;
      auto more = DraftPage(draft);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      Report(false);
    }
    std::lock_guard work(a_.Work());
    while (true) {
      auto more = DraftPage(draft);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    for (auto& [at, marks] : draft.marks) draft.contract.events[at].marks = std::move(marks);
    auto rebuilt = store_.Rebuild(ctx_, draft.contract, draft.ids);
    if (!rebuilt) return std::unexpected(rebuilt.error());
    auto& [saved, cleared] = *rebuilt;
    ContractChange change;
    std::vector<contract::ExchangeMark> marks = DriftMarks({saved});
    std::set<std::string> marked;
    for (const auto& m : marks) marked.insert(m.exchange);
    for (const auto& id : cleared) {
      if (!marked.contains(id)) change.marks.push_back(contract::ExchangeMark{id, 0, 0, {}});
    }
    change.marks.insert(change.marks.end(), marks.begin(), marks.end());
    change.embedded_json = a_.StoreEmbeddedJSON(std::move(draft.embedded));
    change.contracts.push_back(std::move(saved));
    a_.Announce(change);
    check_.done += reading_;
    reading_ = 0;
    check_.total = std::max(check_.total, check_.done);
    if (!draft.first.empty()) {
      drifting_.insert(EndpointOf(key));
      check_.endpoints = static_cast<int>(drifting_.size());
      Found(draft.first, draft.first_sequence, key);
    }
    Report(false);
    return {};
  }

  // Reads one page of the key's responses into the draft; false when there was none.
  l10n::Result<bool> DraftPage(Draft& draft) {
    auto page = store_.Responses(ctx_, draft.contract.key, draft.cursor, kPage);
    if (!page) return std::unexpected(page.error());
    if (page->empty()) return false;
    for (const auto& d : *page) {
      draft.cursor = d.sequence;
      auto key = ContractKeyOfDetail(d);
      if (!key || *key != draft.contract.key) continue;
      draft.ids.push_back(d.id.String());
      ++reading_;
      auto shape = ShapeOf(d);
      if (ctx_.Done()) return std::unexpected(l10n::ContextError(ctx_));
      draft.embedded.push_back(LiveContractAnalyzer::EmbeddedJSONMarkOf(
          d.id, shape ? shape->fields : std::vector<contract::Field>{}));
      if (!shape) continue;
      contract::ExchangeMark mark = draft.contract.Observe(
          {d.id.String(), d.started_at, d.server_address, std::move(*shape)});
      if (mark.total > 0 && draft.first.empty()) {
        draft.first = d.id.String();
        draft.first_sequence = d.sequence;
      }
      auto& events = draft.contract.events;
      for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].marks.empty()) continue;
        auto& kept = draft.marks[i];
        std::move(events[i].marks.begin(), events[i].marks.end(), std::back_inserter(kept));
        events[i].marks.clear();
      }
    }
    if (ctx_.Done()) return std::unexpected(l10n::ContextError(ctx_));
    return true;
  }

  void Report(bool forced) {
    if (quiet_) return;
    const auto now = Clock::now();
    if (!forced && published_ && now - last_ < kProgressEvery) return;
    published_ = true;
    last_ = now;
    ContractCheck copy = check_;
    copy.done += reading_;
    copy.total = std::max(copy.total, copy.done);
    h_.Publish(copy);
  }

  LiveContractHistory& h_;
  ContractLearning& a_;
  contract::HistoryStore& store_;
  const base::Context& ctx_;
  bool quiet_;
  ContractCheck check_;
  std::map<contract::Key, contract::CheckMode> modes_;
  std::int64_t cursor_ = 0;
  std::set<contract::Key> drifting_;
  std::int64_t first_sequence_ = 0;
  std::int64_t reading_ = 0;
  bool published_ = false;
  Clock::time_point last_{};
};

LiveContractHistory::LiveContractHistory(ContractLearning* analyzer,
                                         const ContractHistoryDeps& deps)
    : analyzer_(analyzer), deps_(deps) {
  // Without the live analysis or a store there is nothing to check against.
  if (!analyzer_ || !analyzer_->Store()) deps_.store = nullptr;
  if (!deps_.checks) deps_.checks = [](const ContractCheck&) {};
}

LiveContractHistory::~LiveContractHistory() { Close(); }

std::pair<ContractCheck, bool> LiveContractHistory::Start(const contract::Node& scope) {
  std::jthread finished;
  std::pair<ContractCheck, bool> out;
  {
    std::lock_guard lock(mu_);
    if (started_ && current_.state == kCheckRunning) return {current_, false};
    current_ = ContractCheck{};
    current_.state = std::string(kCheckRunning);
    current_.scope = scope;
    started_ = true;
    finished = std::move(worker_);
    worker_ = std::jthread([this](std::stop_token stop) { Work(std::move(stop)); });
    out = {current_, true};
  }
  // The earlier worker has published its final state and is at most giving up its locks.
  if (finished.joinable()) finished.join();
  return out;
}

void LiveContractHistory::Work(std::stop_token stop) {
  std::stop_source ends;
  std::stop_callback by_session(deps_.base.token(), [&] { ends.request_stop(); });
  std::stop_callback by_stop(stop, [&] { ends.request_stop(); });
  const base::Context ctx(ends.get_token());
  std::lock_guard exclusive(exclusive_);
  ContractCheck start;
  {
    std::lock_guard lock(mu_);
    start = current_;
  }
  if (!deps_.store) {
    start.state = std::string(kCheckDone);
    Publish(start);
    return;
  }
  Run run(*this, ctx, start.scope, false);
  auto result = run.Execute();
  ContractCheck& final = run.check();
  if (result) {
    final.state = std::string(kCheckDone);
  } else if (ctx.Done()) {
    final.state = std::string(kCheckStopped);
  } else {
    final.state = std::string(kCheckFailed);
    final.failure = result.error().Message();
    deps_.logger.Warn("check contracts in history", {{"error", result.error()}});
  }
  Publish(final);
}

void LiveContractHistory::Publish(const ContractCheck& check) {
  {
    std::lock_guard lock(mu_);
    current_ = check;
  }
  deps_.checks(check);
}

void LiveContractHistory::Stop() {
  std::lock_guard lock(mu_);
  if (worker_.joinable()) worker_.request_stop();
}

std::optional<ContractCheck> LiveContractHistory::Current() const {
  std::lock_guard lock(mu_);
  if (!started_) return std::nullopt;
  return current_;
}

void LiveContractHistory::Close() {
  std::jthread worker;
  {
    std::lock_guard lock(mu_);
    worker = std::move(worker_);
  }
  if (!worker.joinable()) return;
  worker.request_stop();
  worker.join();
}

l10n::Result<void> LiveContractHistory::Repair(const base::Context& ctx) {
  if (!deps_.store) return {};
  std::lock_guard exclusive(exclusive_);
  auto mixed = deps_.store->Mixed(ctx);
  if (!mixed) return std::unexpected(mixed.error());
  if (mixed->empty()) return {};
  Run run(*this, ctx, contract::Node{}, true);
  if (auto filled = run.FillTemplates(); !filled) return filled;
  auto backlog = deps_.store->Backlog(ctx, contract::Node{});
  if (!backlog) return std::unexpected(backlog.error());
  std::vector<contract::Key> replayable;
  std::vector<contract::Key> keys;
  for (const auto& [key, paths] : *mixed) keys.push_back(key);
  for (const auto& b : *backlog) {
    if (mixed->contains(b.key) && b.Replayable()) replayable.push_back(b.key);
  }
  analyzer_->Hold(keys);
  auto result = run.RebuildAll(replayable);
  if (result) {
    for (const auto& key : replayable) mixed->erase(key);
    if (!mixed->empty()) result = run.Split(*mixed);
  }
  analyzer_->Release();
  return result;
}

std::unique_ptr<ContractHistory> NewContractHistory(const ContractHistoryDeps& deps) {
  return std::make_unique<LiveContractHistory>(deps.learning, deps);
}

}  // namespace dravo::app
