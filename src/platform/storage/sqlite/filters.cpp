#include "platform/storage/sqlite/filters.h"

namespace dravo::sqlite {
namespace {

struct MarkCondition {
  std::string_view mark;
  std::string_view shown;  // the condition of the mark's partial index
  std::string_view hidden;
};

constexpr MarkCondition kMarks[] = {
    {"mock", "mock_id <> ''", "mock_id = ''"},
    {"chaos", "chaos_rule_id <> ''", "chaos_rule_id = ''"},
    {"drift", "contract_drift > 0", "contract_drift = 0"},
    {"embedded-json", "embedded_json > 0", "embedded_json = 0"},
};

const MarkCondition* Find(std::string_view mark) {
  for (const auto& m : kMarks) {
    if (m.mark == mark) return &m;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> MarkConditionsOf(std::span<const std::string> shown,
                                          std::span<const std::string> hidden) {
  std::vector<std::string> out;
  std::vector<std::string_view> shows;
  for (const auto& mark : shown) {
    if (const auto* m = Find(mark)) shows.push_back(m->shown);
  }
  if (shows.size() == 1) {
    out.emplace_back(shows.front());
  } else if (shows.size() > 1) {
    // A union of the marks' index scans; the "+" keeps the planner from driving the outer
    // query by it, so the list's own order and limit still decide.
    std::string in = "+rowid IN (";
    for (std::size_t i = 0; i < shows.size(); ++i) {
      if (i) in += " UNION ALL ";
      in += "SELECT rowid FROM exchanges WHERE ";
      in += shows[i];
    }
    in += ')';
    out.push_back(std::move(in));
  }
  for (const auto& mark : hidden) {
    if (const auto* m = Find(mark)) out.emplace_back(m->hidden);
  }
  return out;
}

Condition BookmarkCondition(bool any, std::span<const std::string> colours) {
  if (any) return {"bookmark <> ''", {}};
  if (colours.empty()) return {};
  Condition c;
  c.sql = "bookmark <> '' AND bookmark IN (";
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (i) c.sql += ',';
    c.sql += '?';
  }
  c.sql += ')';
  c.args.assign(colours.begin(), colours.end());
  return c;
}

}  // namespace dravo::sqlite
