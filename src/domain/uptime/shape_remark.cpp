#include "domain/uptime/shape_remark.h"

#include <string>
#include <vector>

namespace dravo::uptime {
namespace {

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += " | ";
    out += name;
  }
  return out;
}

l10n::Phrase ShapeMessage(const BeatShape& shape) {
  const ShapePath& first = shape.paths.front();
  std::string key = first.kind == "added"     ? "domain.uptime.fail.shape-added"
                    : first.kind == "missing" ? "domain.uptime.fail.shape-missing"
                                              : "domain.uptime.fail.shape-type";
  l10n::Args args{{"path", first.path}, {"was", Joined(first.was)}, {"now", Joined(first.now)}};
  if (shape.total > 1) {
    key += "-more";
    args.emplace("count", static_cast<std::int64_t>(shape.total - 1));
  }
  return l10n::Phrase::New(std::move(key), args);
}

}  // namespace

Verdict RemarkShape(const BeatShape& shape, const Monitor& monitor, Verdict verdict) {
  if (shape.total <= 0) return verdict;
  if (verdict.status != kStatusUp && verdict.status != kStatusDegraded) return verdict;
  verdict.remarks = verdict.remarks | kRemarkShape;
  if (!monitor.ignore_shape && verdict.status == kStatusUp && !shape.paths.empty()) {
    verdict.status = std::string(kStatusDegraded);
    verdict.message = ShapeMessage(shape);
  }
  return verdict;
}

}  // namespace dravo::uptime
