#include "domain/diff/myers.h"

#include <algorithm>
#include <unordered_map>

namespace dravo::diff {
namespace {

// The furthest positions of one step's diagonals as they stood when the step began.
struct Frontier {
  int low = 0;  // the lowest diagonal saved
  std::vector<int> values;
  int at(int k) const { return values[static_cast<std::size_t>(k - low)]; }
};

void Add(std::vector<Run>& runs, Run run) {
  if (run.count == 0) return;
  if (!runs.empty() && runs.back().op == run.op) {
    runs.back().count += run.count;
    return;
  }
  runs.push_back(run);
}

// True when the step into diagonal k of step d came from diagonal k+1 (an insertion).
bool FromAbove(int k, int d, int below, int above) { return k == -d || (k != d && below < above); }

// The runs of the middle, walking the saved frontiers back from the end at step `last`.
std::vector<Run> Backtrack(const std::vector<Frontier>& trace, int last, int n, int m) {
  std::vector<Run> reversed;
  int x = n;
  int y = m;
  for (int d = last; d > 0; --d) {
    const Frontier& f = trace[static_cast<std::size_t>(d)];
    int k = x - y;
    bool insert = FromAbove(k, d, f.at(k - 1), f.at(k + 1));
    int prev_k = insert ? k + 1 : k - 1;
    int prev_x = f.at(prev_k);
    int prev_y = prev_x - prev_k;
    int start_x = insert ? prev_x : prev_x + 1;
    if (x > start_x) reversed.push_back(Run{Op::kEqual, start_x, start_x - k, x - start_x});
    reversed.push_back(Run{insert ? Op::kInsert : Op::kDelete, prev_x, prev_y, 1});
    x = prev_x;
    y = prev_y;
  }
  if (x > 0) reversed.push_back(Run{Op::kEqual, 0, 0, x});
  std::vector<Run> runs;
  for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) Add(runs, *it);
  return runs;
}

}  // namespace

Interned Intern(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(a.size() + b.size());
  auto intern = [&ids](std::span<const std::string_view> lines) {
    std::vector<std::uint32_t> out;
    out.reserve(lines.size());
    for (std::string_view line : lines) {
      auto [it, added] = ids.try_emplace(line, static_cast<std::uint32_t>(ids.size()));
      out.push_back(it->second);
    }
    return out;
  };
  Interned interned;
  interned.a = intern(a);
  interned.b = intern(b);
  return interned;
}

l10n::Result<LineDiff> DiffIds(const base::Context& ctx, std::span<const std::uint32_t> a,
                               std::span<const std::uint32_t> b, int limit) {
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  auto mid_a = a.subspan(prefix, a.size() - prefix - suffix);
  auto mid_b = b.subspan(prefix, b.size() - prefix - suffix);
  int n = static_cast<int>(mid_a.size());
  int m = static_cast<int>(mid_b.size());

  LineDiff out;
  std::vector<Run> middle;
  bool found = false;
  int max_d = static_cast<int>(std::min<long long>(limit, static_cast<long long>(n) + m));
  std::vector<int> v(static_cast<std::size_t>(2 * max_d + 3), 0);
  int offset = max_d + 1;
  std::vector<Frontier> trace;
  trace.reserve(static_cast<std::size_t>(max_d) + 1);
  for (int d = 0; d <= max_d && !found; ++d) {
    if (ctx.Done()) return std::unexpected(l10n::ContextError(ctx));
    auto from = v.begin() + (offset - d - 1);
    trace.push_back(Frontier{-d - 1, std::vector<int>(from, from + 2 * d + 3)});
    for (int k = -d; k <= d; k += 2) {
      int below = v[static_cast<std::size_t>(offset + k - 1)];
      int above = v[static_cast<std::size_t>(offset + k + 1)];
      int x = FromAbove(k, d, below, above) ? above : below + 1;
      int y = x - k;
      while (x < n && y < m &&
             mid_a[static_cast<std::size_t>(x)] == mid_b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      v[static_cast<std::size_t>(offset + k)] = x;
      if (x >= n && y >= m) {
        middle = Backtrack(trace, d, n, m);
        found = true;
        break;
      }
    }
  }
  if (!found) {
    out.approximate = true;
    middle = {Run{Op::kDelete, 0, 0, n}, Run{Op::kInsert, n, 0, m}};
  }

  int shift = static_cast<int>(prefix);
  Add(out.runs, Run{Op::kEqual, 0, 0, shift});
  for (Run run : middle) {
    run.a_start += shift;
    run.b_start += shift;
    Add(out.runs, run);
  }
  Add(out.runs, Run{Op::kEqual, shift + n, shift + m, static_cast<int>(suffix)});
  return out;
}

l10n::Result<LineDiff> Lines(const base::Context& ctx, std::span<const std::string> a,
                             std::span<const std::string> b) {
  std::vector<std::string_view> views_a(a.begin(), a.end());
  std::vector<std::string_view> views_b(b.begin(), b.end());
  Interned ids = Intern(views_a, views_b);
  return DiffIds(ctx, ids.a, ids.b, kEditLimit);
}

}  // namespace dravo::diff
