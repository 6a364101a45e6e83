#include "platform/rootstores/load.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/rootstores/parsers.h"

namespace dravo::rootstores {

namespace {

using Certificates = std::vector<certs::Certificate>;

// Each version's store or failure, written only by its own work.
struct Outcome {
  std::shared_ptr<const Store> store;
  std::optional<l10n::Error> err;
};

Loaded Compact(std::vector<Outcome>& outcomes, const std::vector<std::string>& labels) {
  Loaded loaded;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].store) {
      loaded.stores.push_back(std::move(outcomes[i].store));
    } else if (outcomes[i].err) {
      loaded.failures.push_back(StoreError{.label = labels[i], .err = *outcomes[i].err});
    }
  }
  return loaded;
}

}  // namespace

void EachLimited(const base::Context& ctx, int count, const std::function<void(int)>& work) {
  std::mutex mu;
  std::condition_variable_any freed;
  int running = 0;
  std::vector<std::jthread> threads;
  int next = 0;
  for (; next < count; ++next) {
    std::unique_lock lock(mu);
    const auto has_room = [&] { return running < kParallelLoads || ctx.Done(); };
    std::stop_token token = ctx.token();
    if (ctx.deadline()) {
      freed.wait_until(lock, token, *ctx.deadline(), has_room);
    } else {
      freed.wait(lock, token, has_room);
    }
    if (running >= kParallelLoads || ctx.Done()) break;
    ++running;
    lock.unlock();
    threads.emplace_back([&, i = next] {
      work(i);
      std::lock_guard done(mu);
      --running;
      freed.notify_all();
    });
  }
  for (std::jthread& thread : threads) thread.join();
  for (; next < count; ++next) work(next);
}

Loaded LoadAndroid(const base::Context& ctx, const Fetcher& fetcher,
                   const std::vector<AndroidVersion>& versions) {
  std::vector<Outcome> outcomes(versions.size());
  const std::function<l10n::Result<Certificates>(std::string_view)> parse = ParseAndroidArchive;
  EachLimited(ctx, static_cast<int>(versions.size()), [&](int i) {
    const AndroidVersion& version = versions[i];
    if (ctx.Done()) {
      outcomes[i].err = l10n::ContextError(ctx);
      return;
    }
    const std::string address = version.ArchiveURL();
    auto parsed = FetchParsed<Certificates>(ctx, fetcher, address, parse);
    if (!parsed) {
      outcomes[i].err = parsed.error();
      return;
    }
    Store store = NewStore(kAndroid, version.name, version.api, address, parsed->value);
    store.fetched_at = parsed->fetched.fetched_at;
    store.refresh_err = parsed->fetched.refresh_err;
    outcomes[i].store = std::make_shared<const Store>(std::move(store));
  });
  std::vector<std::string> labels;
  for (const AndroidVersion& version : versions)
    labels.push_back(std::string(kAndroid) + " " + version.name);
  return Compact(outcomes, labels);
}

Loaded LoadIOS(const base::Context& ctx, const Fetcher& fetcher,
               const std::vector<IOSVersion>& versions,
               const std::vector<certs::Certificate>& candidates) {
  std::map<std::string, certs::Certificate> by_fingerprint;
  for (const certs::Certificate& candidate : candidates) {
    if (candidate.valid())
      by_fingerprint.insert_or_assign(rootstores::Fingerprint(candidate), candidate);
  }
  std::vector<Outcome> outcomes(versions.size());
  const std::function<l10n::Result<std::set<std::string>>(std::string_view)> parse = ParseApplePage;
  EachLimited(ctx, static_cast<int>(versions.size()), [&](int i) {
    const IOSVersion& version = versions[i];
    if (ctx.Done()) {
      outcomes[i].err = l10n::ContextError(ctx);
      return;
    }
    auto parsed = FetchParsed<std::set<std::string>>(ctx, fetcher, version.url, parse);
    if (!parsed) {
      outcomes[i].err = parsed.error();
      return;
    }
    Certificates roots;
    int unmatched = 0;
    for (const std::string& fingerprint : parsed->value) {
      if (auto found = by_fingerprint.find(fingerprint); found != by_fingerprint.end()) {
        roots.push_back(found->second);
      } else {
        ++unmatched;
      }
    }
    Store store = NewStore(kIOS, version.name, 0, version.url, roots);
    store.unmatched = unmatched;
    store.fetched_at = parsed->fetched.fetched_at;
    store.refresh_err = parsed->fetched.refresh_err;
    outcomes[i].store = std::make_shared<const Store>(std::move(store));
  });
  std::vector<std::string> labels;
  for (const IOSVersion& version : versions)
    labels.push_back(std::string(kIOS) + " " + version.name);
  return Compact(outcomes, labels);
}

l10n::Result<Parsed<Certificates>> LoadOpenRoots(const base::Context& ctx, const Fetcher& fetcher) {
  const std::function<l10n::Result<Certificates>(std::string_view)> parse = ParseOpenRoots;
  return FetchParsed<Certificates>(ctx, fetcher, OpenRootsURL(), parse);
}

}  // namespace dravo::rootstores
