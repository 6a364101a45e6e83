#include "platform/certcheck/decline.h"

#include <array>
#include <chrono>
#include <set>
#include <tuple>

#include "base/json.h"
#include "domain/certcheck/errors.h"

namespace dravo::certcheck {
namespace {

using Key = std::tuple<std::string, std::string, std::string>;

Key KeyOf(const Problem& p) { return {p.kind.String(), p.host, p.platform.String()}; }

bool HasTone(const Cell& cell, std::string_view tone) { return cell.tone == tone; }

base::Time Expiry(const ServerRow& row) { return row.expires.value_or(base::Time{}); }

Problem Made(std::string_view kind, const ServerRow& row) {
  Problem p;
  p.kind = ProblemKind(kind);
  p.host = row.host;
  return p;
}

// One row's problems in the order they are made: unreachable alone, expired alone, or the
// rejections (one per platform, for its first failing column) and then expiring.
std::vector<Problem> RowProblems(const ServerTable& table, const ServerRow& row, base::Time at) {
  std::vector<Problem> out;
  if (!row.reachable) {
    if (HasTone(row.failure, kToneBad)) out.push_back(Made(kProblemUnreachable, row));
    return out;
  }
  if (HasTone(row.expiry, kToneBad)) {
    Problem& expired = out.emplace_back(Made(kProblemExpired, row));
    expired.expires = Expiry(row);
    return out;
  }
  std::set<std::string> rejected;
  for (std::size_t i = 0; i < row.cells.size() && i < table.columns.size(); ++i) {
    const Cell& cell = row.cells[i];
    const RangeColumn& column = table.columns[i];
    if (!HasTone(cell, kToneBad)) continue;
    if (!rejected.insert(column.platform.String()).second) continue;
    Problem& p = out.emplace_back(Made(kProblemRejected, row));
    p.platform = column.platform;
    p.versions = column.title;
    p.reason = cell.reason;
  }
  if (HasTone(row.expiry, kToneWarn)) {
    Problem& expiring = out.emplace_back(Made(kProblemExpiring, row));
    expiring.expires = Expiry(row);
    expiring.days = DaysBetween(at, expiring.expires);
  }
  return out;
}

}  // namespace

l10n::Result<Snapshot> NewSnapshot(const SetID& id, const Report& report) {
  // The stored format is EncodeReport's; marshalled here to keep the encoder's failure.
  auto body = base::json::Marshal(report);
  if (!body) return std::unexpected(SaveReportError(l10n::Error::Plain(body.error().message)));
  Snapshot snapshot;
  snapshot.set_id = id;
  snapshot.checked_at = report.generated_at;
  snapshot.version = report.version;
  snapshot.tone = report.tone;
  snapshot.headline = report.headline;
  snapshot.report = std::move(*body);
  return snapshot;
}

std::vector<Problem> Problems(const Report& report) {
  static constexpr std::array kOrder{kProblemUnreachable, kProblemExpired, kProblemRejected,
                                     kProblemExpiring};
  std::vector<Problem> made;
  for (const ServerRow& row : report.servers.rows) {
    for (Problem& p : RowProblems(report.servers, row, report.generated_at)) {
      made.push_back(std::move(p));
    }
  }
  std::vector<Problem> out;
  out.reserve(made.size());
  for (std::string_view kind : kOrder) {
    for (const Problem& p : made) {
      if (p.kind == kind) out.push_back(p);
    }
  }
  return out;
}

int DaysBetween(base::Time from, base::Time to) {
  if (base::IsZero(to) || to < from) return 0;
  using Days = std::chrono::duration<double, std::ratio<86400>>;
  return static_cast<int>(std::chrono::duration_cast<Days>(to - from).count());
}

Decline Compare(const SetID& id, const Report* previous, const Report& current) {
  std::set<Key> known;
  if (previous != nullptr) {
    for (const Problem& p : Problems(*previous)) known.insert(KeyOf(p));
  }
  Decline decline;
  decline.set_id = id;
  decline.title = current.title;
  decline.checked_at = current.generated_at;
  for (Problem& p : Problems(current)) {
    if (!known.contains(KeyOf(p))) decline.problems.push_back(std::move(p));
  }
  return decline;
}

}  // namespace dravo::certcheck
