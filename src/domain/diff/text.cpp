#include <cstring>
#include <deque>
#include <unordered_map>

#include "base/utf8.h"
#include "domain/diff/diff.h"
#include "domain/diff/document.h"
#include "domain/diff/myers.h"
#include "domain/fieldpath/path.h"

namespace dravo::diff {
namespace {

// Lines shown around every change, each way.
constexpr int kContext = 3;
// Up to this many lines on both sides, every equal line is shown.
constexpr int kShowAllLines = 1000;

// One paired line before layout; -1 for no line.
struct Entry {
  RowKind kind;
  int a;
  int b;
};

// The path of a line without a trailing unescaped "~", so that a field and the JSON expanded from
// its string pair up.
std::string_view PairingPath(std::string_view path) {
  return fieldpath::EndsWithUnescapedTilde(path) ? path.substr(0, path.size() - 1) : path;
}

// Pairing keys of JSON lines: the id of the line's pairing path, shared by both sides, times
// two, plus one for a closing line.
class FieldKeys {
 public:
  FieldKeys(const Document& a, const Document& b)
      : docs_{&a, &b},
        cache_{std::vector<std::int64_t>(a.paths().size(), -1),
               std::vector<std::int64_t>(b.paths().size(), -1)} {}

  std::uint32_t Key(int side, int line) {
    const LineNode& node = docs_[side]->nodes()[static_cast<std::size_t>(line)];
    std::int64_t& id = cache_[side][node.path];
    if (id < 0) {
      std::string_view path = PairingPath(docs_[side]->paths()[node.path]);
      auto [it, added] =
          ids_.try_emplace(std::string(path), static_cast<std::uint32_t>(ids_.size()));
      id = it->second;
    }
    return static_cast<std::uint32_t>(id) * 2 + (node.closing ? 1 : 0);
  }

 private:
  const Document* docs_[2];
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::int64_t> cache_[2];
};

void PairByPosition(const std::vector<int>& a, const std::vector<int>& b, std::vector<Entry>& out) {
  std::size_t both = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < both; ++i) out.push_back({RowKind::kChanged, a[i], b[i]});
  for (std::size_t i = both; i < a.size(); ++i) out.push_back({RowKind::kRemoved, a[i], -1});
  for (std::size_t i = both; i < b.size(); ++i) out.push_back({RowKind::kAdded, -1, b[i]});
}

void RemovedThenAdded(const std::vector<int>& a, const std::vector<int>& b,
                      std::vector<Entry>& out) {
  for (int line : a) out.push_back({RowKind::kRemoved, line, -1});
  for (int line : b) out.push_back({RowKind::kAdded, -1, line});
}

// Pairs the lines of one change block of a JSON comparison by field.
l10n::Result<void> PairByField(const base::Context& ctx, FieldKeys& keys, const std::vector<int>& a,
                               const std::vector<int>& b, std::vector<Entry>& out) {
  if (a.empty() || b.empty() || a.size() + b.size() > static_cast<std::size_t>(kEditLimit)) {
    RemovedThenAdded(a, b, out);
    return {};
  }
  std::vector<std::uint32_t> key_a;
  std::vector<std::uint32_t> key_b;
  for (int line : a) key_a.push_back(keys.Key(0, line));
  for (int line : b) key_b.push_back(keys.Key(1, line));
  if (key_a == key_b) {
    PairByPosition(a, b, out);
    return {};
  }
  auto diff = DiffIds(ctx, key_a, key_b, kEditLimit);
  if (!diff) return std::unexpected(diff.error());
  if (diff->approximate) {
    RemovedThenAdded(a, b, out);
    return {};
  }
  for (const Run& run : diff->runs) {
    for (int i = 0; i < run.count; ++i) {
      auto ia = static_cast<std::size_t>(run.a_start + i);
      auto ib = static_cast<std::size_t>(run.b_start + i);
      switch (run.op) {
        case Op::kEqual:
          out.push_back({RowKind::kChanged, a[ia], b[ib]});
          break;
        case Op::kDelete:
          out.push_back({RowKind::kRemoved, a[ia], -1});
          break;
        case Op::kInsert:
          out.push_back({RowKind::kAdded, -1, b[ib]});
          break;
      }
    }
  }
  return {};
}

l10n::Result<std::vector<Entry>> PairRows(const base::Context& ctx, const std::vector<Run>& runs,
                                          bool json, const Document& doc_a, const Document& doc_b) {
  std::vector<Entry> entries;
  FieldKeys keys(doc_a, doc_b);
  std::vector<int> block_a;
  std::vector<int> block_b;
  for (std::size_t r = 0; r < runs.size();) {
    if (runs[r].op == Op::kEqual) {
      for (int i = 0; i < runs[r].count; ++i) {
        entries.push_back({RowKind::kEqual, runs[r].a_start + i, runs[r].b_start + i});
      }
      ++r;
      continue;
    }
    block_a.clear();
    block_b.clear();
    for (; r < runs.size() && runs[r].op != Op::kEqual; ++r) {
      for (int i = 0; i < runs[r].count; ++i) {
        if (runs[r].op == Op::kDelete) {
          block_a.push_back(runs[r].a_start + i);
        } else {
          block_b.push_back(runs[r].b_start + i);
        }
      }
    }
    if (!json) {
      PairByPosition(block_a, block_b, entries);
    } else if (auto paired = PairByField(ctx, keys, block_a, block_b, entries); !paired) {
      return std::unexpected(paired.error());
    }
  }
  return entries;
}

// The first kMaxCellChars code points of a line.
std::string_view Clip(std::string_view line, bool& cut) {
  std::string_view kept = base::utf8::Prefix(line, kMaxCellChars);
  cut = kept.size() < line.size();
  return kept;
}

std::vector<std::size_t> Boundaries(std::string_view text, std::size_t from) {
  std::vector<std::size_t> starts;
  std::size_t size = 0;
  for (std::size_t pos = from; pos < text.size(); pos += size) {
    starts.push_back(pos);
    base::utf8::Decode(text, pos, size);
  }
  return starts;
}

// The common prefix and suffix of two texts, in whole characters: {prefix bytes, suffix bytes
// of a, suffix bytes of b}.
struct Common {
  std::size_t prefix = 0;
  std::size_t suffix_a = 0;
  std::size_t suffix_b = 0;
};

Common CommonEnds(std::string_view a, std::string_view b) {
  Common common;
  std::size_t size_a = 0;
  std::size_t size_b = 0;
  for (std::size_t pos = 0; pos < a.size() && pos < b.size(); pos += size_a) {
    base::utf8::Decode(a, pos, size_a);
    base::utf8::Decode(b, pos, size_b);
    if (size_a != size_b || a.substr(pos, size_a) != b.substr(pos, size_b)) break;
    common.prefix = pos + size_a;
  }
  std::vector<std::size_t> starts_a = Boundaries(a, common.prefix);
  std::vector<std::size_t> starts_b = Boundaries(b, common.prefix);
  std::size_t end_a = a.size();
  std::size_t end_b = b.size();
  while (!starts_a.empty() && !starts_b.empty()) {
    std::string_view char_a = a.substr(starts_a.back(), end_a - starts_a.back());
    std::string_view char_b = b.substr(starts_b.back(), end_b - starts_b.back());
    if (char_a != char_b) break;
    end_a = starts_a.back();
    end_b = starts_b.back();
    starts_a.pop_back();
    starts_b.pop_back();
  }
  common.suffix_a = a.size() - end_a;
  common.suffix_b = b.size() - end_b;
  return common;
}

void AddPart(std::vector<Part>& parts, std::string_view text, bool changed) {
  if (!text.empty()) parts.push_back(Part{std::string(text), changed});
}

Cell MakeCell(const Document& doc, int index) {
  Cell cell;
  cell.line = index + 1;
  const auto& nodes = doc.nodes();
  if (!nodes.empty()) {
    const LineNode& node = nodes[static_cast<std::size_t>(index)];
    cell.path = doc.paths()[node.path];
    cell.value = node.value;
    if (node.root) cell.root = cell.path;
  }
  return cell;
}

// A cell shown whole: one part, changed or not.
Cell WholeCell(const Document& doc, int index, bool changed) {
  Cell cell = MakeCell(doc, index);
  AddPart(cell.parts, Clip(doc.Line(static_cast<std::size_t>(index)), cell.cut), changed);
  return cell;
}

void ChangedCells(const Document& doc_a, int a, const Document& doc_b, int b, Row& row) {
  Cell cell_a = MakeCell(doc_a, a);
  Cell cell_b = MakeCell(doc_b, b);
  std::string_view text_a = Clip(doc_a.Line(static_cast<std::size_t>(a)), cell_a.cut);
  std::string_view text_b = Clip(doc_b.Line(static_cast<std::size_t>(b)), cell_b.cut);
  Common common = CommonEnds(text_a, text_b);
  auto split = [&common](std::string_view text, std::size_t suffix, Cell& cell) {
    AddPart(cell.parts, text.substr(0, common.prefix), false);
    AddPart(cell.parts, text.substr(common.prefix, text.size() - common.prefix - suffix), true);
    AddPart(cell.parts, text.substr(text.size() - suffix), false);
  };
  split(text_a, common.suffix_a, cell_a);
  split(text_b, common.suffix_b, cell_b);
  row.a = std::move(cell_a);
  row.b = std::move(cell_b);
}

Row BuildRow(const Entry& entry, const Document& doc_a, const Document& doc_b) {
  Row row;
  row.kind = entry.kind;
  switch (entry.kind) {
    case RowKind::kEqual:
      row.a = WholeCell(doc_a, entry.a, false);
      row.b = WholeCell(doc_b, entry.b, false);
      break;
    case RowKind::kRemoved:
      row.a = WholeCell(doc_a, entry.a, true);
      break;
    case RowKind::kAdded:
      row.b = WholeCell(doc_b, entry.b, true);
      break;
    case RowKind::kChanged:
      ChangedCells(doc_a, entry.a, doc_b, entry.b, row);
      break;
  }
  return row;
}

// Counts the change blocks and groups the entries that are shown into hunks.
void Layout(const std::vector<Entry>& entries, const Document& doc_a, const Document& doc_b,
            Text& text) {
  std::size_t count = entries.size();
  bool show_all = text.lines_a <= kShowAllLines && text.lines_b <= kShowAllLines;
  std::vector<char> kept(count, show_all ? 1 : 0);
  for (std::size_t i = 0; i < count; ++i) {
    if (entries[i].kind == RowKind::kEqual) continue;
    if (i == 0 || entries[i - 1].kind == RowKind::kEqual) ++text.changes;
    std::size_t from = i >= kContext ? i - kContext : 0;
    std::size_t to = std::min(count - 1, i + kContext);
    for (std::size_t j = from; j <= to; ++j) kept[j] = 1;
  }

  text.complete = true;
  int skipped = 0;
  int rows = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!kept[i]) {
      ++skipped;
      continue;
    }
    if (rows == kMaxRows) {
      text.truncated = true;
      text.complete = false;
      return;
    }
    if (text.hunks.empty() || skipped > 0) {
      text.hunks.push_back(Hunk{skipped, {}});
      if (skipped > 0) text.complete = false;
      skipped = 0;
    }
    text.hunks.back().rows.push_back(BuildRow(entries[i], doc_a, doc_b));
    ++rows;
  }
  text.trailing = skipped;
  if (skipped > 0) text.complete = false;
}

// The comparison key of each line: a line that begins a value expanded from a string never
// matches a real object or array that looks the same.
std::vector<std::string_view> Keys(const Document& doc, std::deque<std::string>& storage) {
  std::vector<std::string_view> keys;
  keys.reserve(doc.size());
  const auto& nodes = doc.nodes();
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc.embedded() && !nodes.empty() && nodes[i].root) {
      std::string& key = storage.emplace_back(doc.Line(i));
      key.push_back('\0');
      key.push_back('~');
      keys.push_back(key);
    } else {
      keys.push_back(doc.Line(i));
    }
  }
  return keys;
}

}  // namespace

l10n::Result<Text> CompareText(const base::Context& ctx, std::string_view body_a, bool binary_a,
                               std::string_view body_b, bool binary_b) {
  Text text;
  if (binary_a || binary_b) {
    text.mode = Mode::kBinary;
    text.same = body_a == body_b;
    return text;
  }
  Document doc_a = Document::Of(body_a);
  Document doc_b = Document::Of(body_b);
  text.lines_a = static_cast<int>(doc_a.size());
  text.lines_b = static_cast<int>(doc_b.size());
  text.mode = Mode::kText;
  if (text.lines_a == 0 && text.lines_b == 0) {
    text.mode = Mode::kEmpty;
  } else if (doc_a.json() && doc_b.json()) {
    text.mode = Mode::kJson;
  }
  bool json = text.mode == Mode::kJson;
  if (!json) {
    doc_a.DropNodes();
    doc_b.DropNodes();
  }

  std::deque<std::string> storage;
  std::vector<std::string_view> keys_a = Keys(doc_a, storage);
  std::vector<std::string_view> keys_b = Keys(doc_b, storage);
  Interned ids = Intern(keys_a, keys_b);
  auto diff = DiffIds(ctx, ids.a, ids.b, kEditLimit);
  if (!diff) return std::unexpected(diff.error());
  text.approximate = diff->approximate;

  auto entries = PairRows(ctx, diff->runs, json, doc_a, doc_b);
  if (!entries) return std::unexpected(entries.error());
  Layout(*entries, doc_a, doc_b, text);
  text.same = text.changes == 0;
  return text;
}

void Text::MarkShapes(const ShapeLookup& lookup) {
  shape_changes = 0;
  if (mode != Mode::kJson) return;
  for (Hunk& hunk : hunks) {
    bool marked_before = false;
    for (Row& row : hunk.rows) {
      row.shape.reset();
      if (row.kind != RowKind::kEqual) {
        std::optional<int> change;
        if (row.a) change = lookup.Before(row.a->path, ValueKindName(row.a->value));
        if (!change && row.b) change = lookup.After(row.b->path, ValueKindName(row.b->value));
        if (change) row.shape = Shape{*change};
      }
      if (row.shape && !marked_before) ++shape_changes;
      marked_before = row.shape.has_value();
    }
  }
}

}  // namespace dravo::diff
