#include <set>

#include "app/traffic/recorded_traffic.h"
#include "app/traffic/session_traffic.h"
#include "base/time.h"

namespace dravo::app {

namespace {
// Files younger than this may belong to an exchange the proxy has not handed over yet.
constexpr auto kSweepGrace = std::chrono::seconds(60);

bool UnexpectedEnd(const l10n::Error& error) { return error.Message() == "unexpected EOF"; }
}  // namespace

BodyPreview SessionTraffic::Preview(const BodySource& source, std::int64_t limit) const {
  if (source.ref.empty()) return {source.inline_bytes, !source.truncated, std::nullopt};
  auto stream = recorded_.OpenBody(source);
  if (!stream) return {source.inline_bytes, false, stream.error()};
  BodyPreview out;
  const auto want = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)) + 1;
  bool cut_short = false;
  while (out.bytes.size() < want) {
    std::size_t old = out.bytes.size();
    out.bytes.resize(std::min(want, old + std::max<std::size_t>(old, 64 * 1024)));
    auto r = (*stream)->Read(std::span<char>(out.bytes.data() + old, out.bytes.size() - old));
    out.bytes.resize(old + r.size);
    if (r.error) {
      // A compressed stream cut short gives what it decoded so far.
      if (UnexpectedEnd(*r.error)) {
        cut_short = true;
        break;
      }
      (void)(*stream)->Finish();
      out.complete = false;
      out.error = l10n::Error::Wrap(*r.error, "core.exchange-bodies.error.read");
      return out;
    }
    if (r.end) break;
  }
  (void)(*stream)->Finish();
  if (out.bytes.size() > want - 1) {
    out.bytes.resize(want - 1);
    out.complete = false;
  } else {
    out.complete = !source.truncated && !cut_short;
  }
  return out;
}

l10n::Result<void> SessionTraffic::ClearTraffic(const base::Context& ctx,
                                                const traffic::Origin& origin) {
  const auto& store = recorded_.Exchanges();
  if (!store) return {};
  auto refs = store->BodyRefs(ctx, origin);
  if (!refs) return std::unexpected(refs.error());
  if (auto cleared = store->Clear(ctx, origin); !cleared) return cleared;
  recorded_.Bodies().RemoveAll(*refs);
  return {};
}

std::optional<base::Time> SessionTraffic::SweepBodies(const base::Context& ctx,
                                                      const logging::Logger& logger) {
  const auto& store = recorded_.Exchanges();
  if (!store) return std::nullopt;
  auto refs = store->BodyRefs(ctx, traffic::Origin());
  if (!refs) {
    logger.Warn("list body files to sweep", {{"error", refs.error()}});
    return std::nullopt;
  }
  std::set<std::string, std::less<>> keep(refs->begin(), refs->end());
  std::optional<base::Time> young;
  auto swept =
      recorded_.Bodies().Sweep([&keep](std::string_view name) { return keep.contains(name); },
                               base::Now() - kSweepGrace, &young);
  if (!swept) {
    logger.Warn("sweep orphaned body files", {{"error", swept.error()}});
  } else if (*swept > 0) {
    logger.Info("swept orphaned body files", {{"count", *swept}});
  }
  if (!young) return std::nullopt;
  return *young + kSweepGrace + std::chrono::seconds(1);
}

}  // namespace dravo::app
