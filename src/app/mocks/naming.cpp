#include "app/mocks/naming.h"

#include <chrono>

#include "app/hooks/path_templates.h"
#include "base/utf8.h"
#include "platform/storage/sqlite/exchange_repository.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::app {
namespace {

constexpr std::string_view kMarker = "{id}";
constexpr std::size_t kMaxRequestName = 120;
constexpr int kFillBatch = 500;

std::string_view TemplateText(const traffic::Endpoint& e) {
  return e.endpoint_template.empty() ? std::string_view(e.path)
                                     : std::string_view(e.endpoint_template);
}

std::vector<std::string_view> SplitAll(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

SplitTarget SplitQuery(std::string_view target) {
  auto q = target.find('?');
  SplitTarget out;
  out.path = std::string(target.substr(0, q));
  if (out.path.empty()) out.path = "/";
  if (q != std::string_view::npos) out.query = std::string(target.substr(q + 1));
  return out;
}

std::vector<std::string> PathSegments(std::string_view target) {
  std::vector<std::string> out;
  std::string path = SplitQuery(target).path;
  for (auto part : SplitAll(path, '/')) {
    if (!part.empty()) out.emplace_back(part);
  }
  return out;
}

std::string RequestName(std::string_view method, std::string_view target) {
  auto segments = PathSegments(target);
  std::string name(method);
  name += segments.empty() ? " /" : " " + segments.back();
  if (base::utf8::Count(name) > kMaxRequestName) {
    name = std::string(base::utf8::Prefix(name, kMaxRequestName));
  }
  return name;
}

bool IsTemplated(const traffic::Endpoint& endpoint) {
  return TemplateText(endpoint).find(kMarker) != std::string_view::npos;
}

std::string MockPattern(const traffic::Endpoint& endpoint) {
  if (!IsTemplated(endpoint)) return endpoint.path;
  std::string out;
  bool first = true;
  for (auto part : SplitAll(TemplateText(endpoint), '/')) {
    if (!first) out += '/';
    first = false;
    out += part == kMarker ? std::string_view("*") : part;
  }
  return out;
}

void FillPathTemplates(const base::Context& ctx, const logging::Logger& logger,
                       const FillPathTemplatesFn& fill) {
  std::int64_t total = 0;
  while (true) {
    auto filled = fill(ctx, kFillBatch);
    if (!filled) {
      if (ctx.Done()) return;
      logger.Warn("fill path templates of old exchanges", {{"error", filled.error()}});
      return;
    }
    total += *filled;
    if (*filled < kFillBatch) {
      if (total > 0) logger.Info("filled path templates of old exchanges", {{"count", total}});
      return;
    }
    // A short pause between batches lets the recorder's writes interleave.
    if (!base::SleepFor(ctx, std::chrono::milliseconds{20})) return;
  }
}

namespace {

class StorePathTemplateBackfill final : public PathTemplateBackfill {
 public:
  StorePathTemplateBackfill(logging::Logger logger, sqlite::ExchangeRepository* store)
      : logger_(std::move(logger)), store_(store) {}
  void Run(const base::Context& ctx) override {
    if (!store_) return;
    FillPathTemplates(ctx, logger_, [this](const base::Context& c, int limit) {
      return store_->FillPathTemplates(c, limit);
    });
  }

 private:
  logging::Logger logger_;
  sqlite::ExchangeRepository* store_;
};

}  // namespace

std::unique_ptr<PathTemplateBackfill> NewPathTemplateBackfill(logging::Logger logger,
                                                              sqlite::ExchangeRepository* store) {
  return std::make_unique<StorePathTemplateBackfill>(std::move(logger), store);
}

}  // namespace dravo::app
