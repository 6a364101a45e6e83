#include "app/client/history_mask.h"

#include <algorithm>
#include <map>

#include "app/client/body_file_masking.h"
#include "app/client/secret_masking.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/secret_forms.h"
#include "domain/apiclient/secrets.h"
#include "platform/storage/machine/masked_secrets.h"

namespace dravo::app {
namespace {

void SortLongestFirst(std::vector<std::string>& values) {
  std::stable_sort(values.begin(), values.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

// The text inside the quotes of the JSON string the store's writer makes of `text`.
std::string JsonEscaped(const std::string& text) {
  auto encoded = base::json::Marshal(text);
  if (!encoded || encoded->size() < 2) return text;
  return encoded->substr(1, encoded->size() - 2);
}

// Percent escapes with lower-case hex digits, as a hand-typed address may hold them.
std::string LowerHex(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    text[i + 1] = base::AsciiLower(text[i + 1]);
    text[i + 2] = base::AsciiLower(text[i + 2]);
    i += 2;
  }
  return text;
}

// The texts an address holds a secret as: substituted as it is, with only what a request line
// cannot carry escaped, and cut before a "#" that began the fragment.
std::vector<std::string> AddressForms(const std::string& secret) {
  std::vector<std::string> sent{secret};
  if (auto hash = secret.find('#'); hash != std::string::npos) {
    const std::string before = secret.substr(0, hash);
    if (base::utf8::Count(before) >= apiclient::kMinSecretLength) sent.push_back(before);
  }
  std::vector<std::string> out;
  for (const auto& text : sent) {
    for (bool path : {false, true}) {
      std::string escaped = apiclient::EscapeUnsendable(text, path);
      out.push_back(LowerHex(escaped));
      out.push_back(std::move(escaped));
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> MaskNeedles(const std::vector<std::string>& secrets) {
  // A body kept compressed inline (the request named its own Accept-Encoding) shows its secret
  // only decoded: rows that still carry the coding's header are candidates too.
  std::vector<std::string> needles{"asic ", "ASIC ", "Content-Encoding", "content-encoding"};
  auto add = [&needles](std::string text) {
    if (std::find(needles.begin(), needles.end(), text) == needles.end()) {
      needles.push_back(std::move(text));
    }
  };
  std::vector<std::string> forms = EncodedVariants(secrets);
  for (const auto& secret : secrets) {
    for (auto& form : AddressForms(secret)) forms.push_back(std::move(form));
  }
  for (const auto& variant : forms) {
    add(variant);
    add(JsonEscaped(variant));
    // A host or a failure phrase holds it lower-cased.
    add(base::AsciiLower(variant));
  }
  return needles;
}

std::unique_ptr<HistoryMask> NewHistoryMask(const HistoryMaskDeps& deps) {
  return std::make_unique<HistoryMasker>(deps);
}

HistoryMasker::HistoryMasker(HistoryMaskDeps deps)
    : deps_(std::move(deps)), idle_signal_(idle_.get_future().share()) {}

void HistoryMasker::Offer(const std::vector<std::string>& values) {
  if (values.empty()) return;
  {
    std::lock_guard lock(mu_);
    for (const auto& value : values) {
      const bool known = std::find(pending_.begin(), pending_.end(), value) != pending_.end() ||
                         std::find(inflight_.begin(), inflight_.end(), value) != inflight_.end();
      if (!known) pending_.push_back(value);
    }
  }
  nudge_.Notify();
}

std::shared_future<void> HistoryMasker::Idle() {
  std::lock_guard lock(mu_);
  if (!busy_ && pending_.empty()) {
    std::promise<void> ready;
    ready.set_value();
    return ready.get_future().share();
  }
  return idle_signal_;
}

std::vector<std::string> HistoryMasker::Take() {
  std::lock_guard lock(mu_);
  inflight_ = std::move(pending_);
  pending_.clear();
  if (!inflight_.empty()) busy_ = true;
  return inflight_;
}

void HistoryMasker::Settle() {
  std::lock_guard lock(mu_);
  busy_ = false;
  inflight_.clear();
  if (pending_.empty()) {
    idle_.set_value();
    idle_ = std::promise<void>();
    idle_signal_ = idle_.get_future().share();
  }
}

void HistoryMasker::Run(const base::Context& ctx) {
  while (nudge_.Wait(ctx.token())) {
    std::vector<std::string> values = Take();
    if (values.empty()) continue;
    SortLongestFirst(values);
    auto changed = Pass(ctx, values);
    if (changed && deps_.done) deps_.done(values, *changed);
    Settle();
  }
}

std::optional<std::vector<traffic::ID>> HistoryMasker::Pass(
    const base::Context& ctx, const std::vector<std::string>& values) {
  if (deps_.repository == nullptr) return std::vector<traffic::ID>{};
  traffic::Masking masking;
  masking.needles = MaskNeedles(values);
  masking.mask = [this, &values](traffic::Exchange& exchange) {
    MaskExchange(exchange, values);
    MaskBodyFiles(deps_.bodies, deps_.logger, exchange, values);
  };
  const auto started = std::chrono::steady_clock::now();
  std::vector<traffic::ID> changed;
  std::int64_t cursor = 0;
  std::int64_t candidates = 0;
  for (;;) {
    auto page =
        deps_.repository->MaskHistory(ctx, traffic::kOriginClient, cursor, deps_.batch, masking);
    if (!page) {
      if (!ctx.Done()) {
        deps_.logger.Warn("mask new secrets in client history", {{"error", page.error()}});
      }
      return std::nullopt;
    }
    changed.insert(changed.end(), page->ids.begin(), page->ids.end());
    candidates += page->scanned;
    if (page->scanned < deps_.batch) break;
    cursor = page->next;
    if (!base::SleepFor(ctx, deps_.pause)) return std::nullopt;
  }
  deps_.logger.Info("masked new secrets in client history",
                    {{"secrets", static_cast<std::int64_t>(values.size())},
                     {"candidates", candidates},
                     {"masked", static_cast<std::int64_t>(changed.size())},
                     {"took", std::chrono::steady_clock::now() - started}});
  return changed;
}

void HistoryMasker::OfferEnvironmentSecrets(const base::Context& ctx) {
  if (!deps_.environments) return;
  auto environments = deps_.environments(ctx);
  if (!environments) {
    deps_.logger.Warn("read environments for secret masking", {{"error", environments.error()}});
    return;
  }
  std::vector<std::string> current;
  for (const auto& environment : *environments) {
    for (auto& value : apiclient::SecretValues(environment.variables)) {
      if (std::find(current.begin(), current.end(), value) == current.end()) {
        current.push_back(std::move(value));
      }
    }
  }
  std::vector<std::string> offered = current;
  if (deps_.local.Attached()) {
    machine::StateRead read = deps_.local.Read();
    if (read.error) {
      deps_.logger.Warn("read masked secrets", {{"error", *read.error}});
    } else {
      const machine::State& state = read.state;
      std::erase_if(
          offered, [&state](const std::string& value) { return machine::WasMasked(state, value); });
      // Fingerprints of values no environment holds any more go, so that such a value is masked
      // again when it comes back.
      std::vector<std::string> keep;
      for (const auto& value : current) {
        keep.push_back(machine::SecretFingerprint(state.masked_secrets_salt, value));
      }
      const bool stale = std::any_of(state.masked_secrets.begin(), state.masked_secrets.end(),
                                     [&keep](const std::string& f) {
                                       return std::find(keep.begin(), keep.end(), f) == keep.end();
                                     });
      if (stale) {
        auto forgotten = deps_.local.Update([&keep](machine::State& s) {
          std::erase_if(s.masked_secrets, [&keep](const std::string& f) {
            return std::find(keep.begin(), keep.end(), f) == keep.end();
          });
        });
        if (!forgotten) deps_.logger.Warn("forget masked secrets", {{"error", forgotten.error()}});
      }
    }
  }
  Offer(offered);
}

}  // namespace dravo::app
