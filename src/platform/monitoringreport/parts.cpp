/*
 * Reads targets on several threads and joins the results in list order on the calling thread. A
 * feeder hands out positions one by one while tokens are free; a reader turns a position into a
 * part and stores it in the slot of that position; the assembler empties the slots in order and
 * gives each token back. One mutex guards the position on offer, the slots and the token count.
 * One condition variable serves all waits, so whoever changes that state must wake everyone.
 */
#include "platform/monitoringreport/parts.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/scope_guard.h"
#include "platform/monitoringreport/spool.h"

namespace dravo::monitoringreport {

namespace {

// The step, in checks, for both progress calls and looks at the context while a part is read.
constexpr std::int64_t kCountEvery = 4096;

// Either `err` is set, or `builder` and `spool` both are; the assembler relies on this when it
// dereferences them.
struct Part {
  std::optional<uptime::ReportBuilder> builder;
  std::unique_ptr<Spool> spool;  // null when the part failed
  std::int64_t rows = 0;
  std::optional<l10n::Error> err;
};

// One Write: a context cancelled with the caller's and when the run ends, and the queues between
// the feeder, the readers and the assembler, all under one mutex.
class Run {
 public:
  // The window is never smaller than the number of readers, so each reader can hold a part: 3
  // readers with a window of 0 give 3 tokens. The settings are kept by reference and must outlive
  // the run.
  Run(const Parts& settings, const base::Context& caller, std::size_t targets)
      : settings_(settings),
        ctx_(Derive(caller, stop_.get_token())),
        results_(targets),
        window_(static_cast<std::size_t>(std::max({settings.window, settings.readers, 1}))),
        link_(caller.token(), [this] { Cancel(); }) {}

  // Runs from the caller's stop callback and again from the guard in Write; a second request to
  // stop changes nothing.
  void Cancel() {
    stop_.request_stop();
    std::lock_guard lock(mu_);
    cv_.notify_all();
  }

  void Feed() {
    std::unique_lock lock(mu_);
    for (std::size_t position = 0; position < results_.size(); ++position) {
      // With a window of 3, the fourth position waits here until the first part has been
      // assembled.
      if (!Wait(lock, [&] { return handed_ < window_; })) break;
      ++handed_;
      job_ = position;
      cv_.notify_all();
      // A hand-over: the next token is taken only once a reader has the position.
      if (!Wait(lock, [&] { return !job_; })) break;
    }
    // Set on every way out of the loop. Readers wait without the stop token, so without this flag
    // they would never wake and joining them would hang.
    closed_ = true;
    cv_.notify_all();
  }

  void ReadParts(const std::vector<uptime::TargetID>& targets, const PartSource& source,
                 const uptime::ReportBuilder& report) {
    for (;;) {
      std::size_t position = 0;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return job_ || closed_; });
        // The position is tested and not the flag, so one handed over just before closing is still
        // read.
        if (!job_) return;
        position = *job_;
        job_.reset();
        cv_.notify_all();
      }
      // Reading happens outside the lock; under it, only one part could be read at a time.
      Part part = ReadGuarded(targets[position], source, report);
      std::lock_guard lock(mu_);
      results_[position] = std::move(part);
      cv_.notify_all();
    }
  }

  // Slots are looked at strictly by position, so a later part that failed sooner does not decide
  // the error. With parts 2 and 4 failed, the error of part 2 is returned and parts 0 and 1 stay
  // written.
  l10n::Result<void> Assemble(CSVWriter& csv, uptime::ReportBuilder& report) {
    for (std::size_t position = 0; position < results_.size(); ++position) {
      Part part;
      {
        std::unique_lock lock(mu_);
        if (!Wait(lock, [&] { return results_[position].has_value(); }))
          return std::unexpected(l10n::ContextError(ctx_));
        part = std::move(*results_[position]);
        results_[position].reset();
      }
      std::optional<l10n::Error> err = part.err;
      if (!err) {
        auto reader = part.spool->Reader();
        if (!reader) {
          err = reader.error();
        } else if (auto appended = csv.Append(**reader, part.rows); !appended) {
          err = appended.error();
        }
      }
      // The spill file goes before the token is given back below; otherwise a new part could add
      // its file while this one still exists.
      part.spool.reset();
      if (err) return std::unexpected(*err);
      report.Absorb(std::move(*part.builder));
      std::lock_guard lock(mu_);
      --handed_;
      cv_.notify_all();
    }
    return {};
  }

  // Parts read after the assembler stopped; their spill files go with them.
  void DiscardLeft() {
    std::lock_guard lock(mu_);
    for (auto& result : results_) result.reset();
  }

 private:
  // The run gets its own stop token, and the caller's cancellation reaches it through `link_`.
  // Only the deadline has to be carried over, as the time that remains.
  static base::Context Derive(const base::Context& caller, std::stop_token token) {
    base::Context ctx(std::move(token));
    if (caller.deadline()) ctx = ctx.WithTimeout(*caller.deadline() - base::Context::Clock::now());
    return ctx;
  }

  // False when the run's context ended first.
  template <class Pred>
  bool Wait(std::unique_lock<std::mutex>& lock, Pred pred) {
    // A condition that already holds gives true even after the context has ended, so callers learn
    // of the end only when they would have to wait.
    if (ctx_.deadline()) {
      if (cv_.wait_until(lock, ctx_.token(), *ctx_.deadline(), pred)) return true;
    } else if (cv_.wait(lock, ctx_.token(), pred)) {
      return true;
    }
    return false;
  }

  void Count(std::int64_t n) const {
    if (settings_.counted && n > 0) settings_.counted(n);
  }

  Part ReadGuarded(const uptime::TargetID& target, const PartSource& source,
                   const uptime::ReportBuilder& report) {
    // An exception that left a thread's function would end the process. Here it becomes a failed
    // part, which also fills the slot the assembler waits for.
    try {
      return Read(target, source, report);
    } catch (const std::exception& e) {
      Part failed;
      failed.err = l10n::Error::Plain(e.what());
      return failed;
    }
  }

  Part Read(const uptime::TargetID& target, const PartSource& source,
            const uptime::ReportBuilder& report) {
    uptime::ReportBuilder builder = report.Part(target);
    auto spool = std::make_unique<Spool>(settings_.dir, settings_.pattern, settings_.spool);
    CSVRows rows(*spool, settings_.zone, settings_.monitors);
    std::int64_t counter = 0;
    auto read = source(ctx_, target, [&](const uptime::Beat& check) -> l10n::Result<void> {
      builder.Add(check);
      if (++counter == kCountEvery) {
        Count(counter);
        counter = 0;
        // Stops a source that ignores the context but passes on the visitor's error.
        if (ctx_.Done()) return std::unexpected(l10n::ContextError(ctx_));
      }
      return rows.Write(check);
    });
    // Reports the remainder even when reading failed: 4097 checks give calls with 4096 and 1.
    Count(counter);

    // A source that dropped the visitor's error still cannot pass a part with lost rows: the
    // rows' buffer keeps failing on Flush, and a cancelled context stays cancelled.
    Part part;
    if (!read) {
      part.err = read.error();
    } else if (auto flushed = rows.Flush(); !flushed) {
      part.err = flushed.error();
    } else if (ctx_.Done()) {
      part.err = l10n::ContextError(ctx_);
    }
    if (part.err) return part;
    // Reached only after a successful flush, when the spool holds all rows.
    part.builder = std::move(builder);
    part.rows = rows.Rows();
    part.spool = std::move(spool);
    return part;
  }

  const Parts& settings_;
  std::stop_source stop_;
  base::Context ctx_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<std::optional<Part>> results_;
  std::size_t window_;
  std::size_t handed_ = 0;  // tokens out: parts handed to readers and not yet assembled
  // At most one position is on offer at a time; empty means the feeder may put the next one here.
  std::optional<std::size_t> job_;
  bool closed_ = false;
  // Last: a caller cancelled already calls Cancel while this is made.
  std::stop_callback<std::function<void()>> link_;
};

}  // namespace

// The history is captured by reference and must outlive the returned source. Scans of different
// targets may run on it at the same time.
PartSource StoredChecks(uptime::ReportSource& history, base::Time from, base::Time to) {
  return [&history, from, to](const base::Context& ctx, const uptime::TargetID& target,
                              const CheckVisitor& each) {
    uptime::HistoryQuery query;
    query.monitors = {target};
    query.from = from;
    query.to = to;
    query.per_monitor = true;
    return history.Scan(ctx, query, each);
  };
}

l10n::Result<void> Parts::Write(const base::Context& ctx,
                                const std::vector<uptime::TargetID>& targets,
                                const PartSource& source, CSVWriter& csv,
                                uptime::ReportBuilder& report) const {
  if (targets.empty()) return {};
  try {
    Run run(*this, ctx, targets.size());
    std::vector<std::jthread> threads;
    // Whatever way this scope is left, the threads stop before they are joined.
    base::ScopeGuard stop([&] {
      // The order matters: cancelling ends the waits, clearing joins the threads, and only then
      // can no reader fill a slot after the slots are emptied.
      run.Cancel();
      threads.clear();
      run.DiscardLeft();
    });
    // Threads start after the guard exists, so if starting a later one throws, those already
    // running are still stopped and joined.
    threads.emplace_back([&] { run.Feed(); });
    const std::size_t count =
        std::min(static_cast<std::size_t>(std::max(readers, 1)), targets.size());
    for (std::size_t i = 0; i < count; ++i)
      threads.emplace_back([&] { run.ReadParts(targets, source, report); });
    return run.Assemble(csv, report);
  } catch (const std::exception& e) {
    return std::unexpected(l10n::Error::Plain(e.what()));
  }
}

}  // namespace dravo::monitoringreport
