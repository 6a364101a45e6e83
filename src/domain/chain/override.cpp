#include "domain/chain/override.h"

#include <unordered_map>

#include "base/strings.h"
#include "domain/apiclient/query.h"
#include "domain/chain/body_tree.h"
#include "domain/fieldpath/path.h"

namespace dravo::chain {

const l10n::Error kOverrideBody = l10n::Error::Sentinel("domain.chain.override.body");

namespace {

using apiclient::KeyValue;
using apiclient::Request;

std::string Trimmed(std::string_view text) { return std::string(base::TrimSpace(text)); }

// ---- Lists ----------------------------------------------------------------------------------

// Entries of a list found by name in constant time, so that many rows on a long list stay
// linear; removed entries are dropped when the list is taken back.
template <class T>
class NamedList {
 public:
  using KeyOf = std::optional<std::string> (*)(const T&, bool fold_case);

  NamedList(std::vector<T> items, KeyOf key_of, bool fold_case)
      : items_(std::move(items)), key_of_(key_of), fold_case_(fold_case) {
    removed_.assign(items_.size(), false);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (auto key = key_of_(items_[i], fold_case_)) named_[*key].push_back(i);
    }
  }

  // Edits the entries named `name`: "set" gives the first the value through `assign` and drops
  // the later ones; anything else drops them all. Returns whether any entry matched.
  template <class Assign>
  bool Edit(std::string_view name, bool set, Assign assign) {
    auto it = named_.find(Fold(name));
    if (it == named_.end() || it->second.empty()) return false;
    std::vector<std::size_t>& positions = it->second;
    for (std::size_t i = set ? 1 : 0; i < positions.size(); ++i) removed_[positions[i]] = true;
    if (set) {
      assign(items_[positions.front()]);
      positions.resize(1);
    } else {
      positions.clear();
    }
    return true;
  }

  void Append(T item) {
    if (auto key = key_of_(item, fold_case_)) named_[*key].push_back(items_.size());
    items_.push_back(std::move(item));
    removed_.push_back(false);
  }

  std::vector<T> Take() && {
    std::vector<T> kept;
    kept.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!removed_[i]) kept.push_back(std::move(items_[i]));
    }
    return kept;
  }

 private:
  std::string Fold(std::string_view name) const {
    return fold_case_ ? base::AsciiLower(name) : std::string(name);
  }

  std::vector<T> items_;
  std::vector<bool> removed_;
  KeyOf key_of_;
  bool fold_case_;
  std::unordered_map<std::string, std::vector<std::size_t>> named_;
};

// An enabled entry's trimmed key; headers without regard to case.
std::optional<std::string> PairKey(const KeyValue& entry, bool fold_case) {
  if (!entry.enabled) return std::nullopt;
  std::string_view key = base::TrimSpace(entry.key);
  return fold_case ? base::AsciiLower(key) : std::string(key);
}

using PairList = NamedList<KeyValue>;

void EditPairs(PairList& list, std::string_view name, bool set, const std::string& value) {
  bool matched = list.Edit(name, set, [&](KeyValue& entry) { entry.value = value; });
  if (set && !matched) list.Append(KeyValue{std::string(name), value, true, {}});
}

// ---- Query ----------------------------------------------------------------------------------

struct Piece {
  std::string text;
  std::optional<std::string> key;  // none for an empty piece
};

// A piece's name: the text before its first "=", decoded as a query component and trimmed.
std::optional<std::string> PieceKeyOf(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  std::string_view raw = piece.substr(0, piece.find('='));
  auto decoded = apiclient::UnescapeQueryComponent(raw);
  return Trimmed(decoded ? *decoded : std::string(raw));
}

std::optional<std::string> PieceKey(const Piece& piece, bool) { return piece.key; }

void ApplyQuery(const std::vector<ParamOverride>& rows, Request& request) {
  PairList list(std::move(request.query), PairKey, false);
  std::string_view url = request.url;
  std::size_t hash = url.find('#');
  std::string_view fragment = hash == std::string_view::npos ? "" : url.substr(hash);
  std::string_view address = url.substr(0, hash);
  std::size_t question = address.find('?');
  if (question == std::string_view::npos) {
    for (const ParamOverride& row : rows) EditPairs(list, row.name, row.op == kOpSet, row.value);
    request.query = std::move(list).Take();
    return;
  }
  std::vector<Piece> split;
  std::string_view query = address.substr(question + 1);
  for (std::size_t start = 0;;) {
    std::size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp - start);
    split.push_back({std::string(piece), PieceKeyOf(piece)});
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  NamedList<Piece> pieces(std::move(split), PieceKey, false);
  bool rebuilt = false;
  for (const ParamOverride& row : rows) {
    bool set = row.op == kOpSet;
    bool matched = pieces.Edit(row.name, set, [&](Piece& piece) {
      std::string_view text = piece.text;
      piece.text = std::string(text.substr(0, text.find('='))) + "=" +
                   apiclient::EscapeQueryTemplate(row.value);
    });
    // The address carries the parameter now: the list must not repeat it.
    if (matched) {
      rebuilt = true;
      EditPairs(list, row.name, false, {});
    } else {
      EditPairs(list, row.name, set, row.value);
    }
  }
  request.query = std::move(list).Take();
  if (!rebuilt) return;
  std::string joined;
  bool first = true;
  for (Piece& piece : std::move(pieces).Take()) {
    if (!first) joined += '&';
    first = false;
    joined += piece.text;
  }
  std::string before(address.substr(0, question));
  if (joined.find_first_not_of('&') == std::string::npos) {
    request.url = before + std::string(fragment);
  } else {
    request.url = before + "?" + joined + std::string(fragment);
  }
}

// ---- Body -----------------------------------------------------------------------------------

l10n::Error Failure(int row, l10n::Error err) {
  OverrideFailure failure{std::string(kPartBody), row, err};
  return l10n::Error::WithDetail<OverrideFailure>(
      std::move(failure), [](const OverrideFailure& f) { return f.err.Message(); }, &err);
}

l10n::Error NoPath(std::string path) {
  return l10n::Error::New("domain.chain.override.no-path", {{"path", std::move(path)}});
}

// The template: the body text, or "{}" when blank.
std::string_view TemplateOf(const Request& request) {
  if (base::TrimSpace(request.body.text).empty()) return "{}";
  return request.body.text;
}

// The run of blanks and tabs that starts the template's second line.
std::string_view IndentOf(std::string_view text) {
  std::size_t newline = text.find('\n');
  if (newline == std::string_view::npos) return {};
  std::string_view rest = text.substr(newline + 1);
  return rest.substr(0, rest.find_first_not_of(" \t"));
}

std::optional<body::Value> ValueNode(const BodyOverride& row, body::Placeholders& placeholders) {
  if (row.type == kTypeJSON) return body::Read(row.value, placeholders);
  if (row.type == kTypeNull) return body::NullLeaf();
  if (row.type == kTypeNumber || row.type == kTypeBoolean) {
    if (IsPlaceholder(row.value)) return body::PlaceholderLeaf(Trimmed(row.value), placeholders);
    return body::Read(base::TrimSpace(row.value), placeholders);
  }
  return body::StringLeaf(row.value);
}

l10n::Result<std::string> ApplyBody(const std::vector<BodyOverride>& rows, const Request& request) {
  if (request.body.mode != apiclient::kBodyJSON) return std::unexpected(Failure(-1, kOverrideBody));
  std::string_view text = TemplateOf(request);
  body::Placeholders placeholders;
  auto tree = body::Read(text, placeholders);
  if (!tree) return std::unexpected(Failure(-1, kOverrideBody));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const BodyOverride& row = rows[i];
    int at = static_cast<int>(i);
    auto path = fieldpath::Parse(row.path);
    if (!path || path->empty()) return std::unexpected(Failure(at, NoPath(row.path)));
    if (fieldpath::CrossesEmbedded(*path)) {
      return std::unexpected(Failure(at, l10n::Error::New("domain.chain.override.embedded")));
    }
    std::optional<body::Value> value;
    if (row.op == kOpSet) {
      value = ValueNode(row, placeholders);
      if (!value) {
        return std::unexpected(
            Failure(at, l10n::Error::New("domain.chain.override.value", {{"path", row.path}})));
      }
    }
    body::EditResult edit = body::Put(*tree->root, *path, std::move(value));
    if (edit.outcome == body::Edited::kTooDeep) {
      return std::unexpected(
          Failure(at, l10n::Error::New("domain.chain.override.value", {{"path", row.path}})));
    }
    if (edit.outcome == body::Edited::kUnreachable) {
      fieldpath::Path reached(path->begin(), path->begin() + static_cast<long>(edit.reached));
      return std::unexpected(Failure(at, NoPath(fieldpath::String(reached))));
    }
  }
  std::string out = body::Render(*tree->root, IndentOf(text), placeholders);
  if (text.ends_with('\n')) out += '\n';
  return out;
}

}  // namespace

std::size_t Count(const Override& override) {
  return override.query.size() + override.headers.size() + override.body.size();
}

std::size_t Count(const std::optional<Override>& override) {
  return override ? Count(*override) : 0;
}

std::optional<Override> NormalizeOverride(const std::optional<Override>& override) {
  if (Count(override) == 0) return std::nullopt;
  Override out;
  auto params = [](const std::vector<ParamOverride>& rows) {
    std::vector<ParamOverride> normalized;
    normalized.reserve(rows.size());
    for (ParamOverride row : rows) {
      row.name = Trimmed(row.name);
      if (row.op.empty()) row.op = std::string(kOpSet);
      if (row.op == kOpRemove) row.value.clear();
      normalized.push_back(std::move(row));
    }
    return normalized;
  };
  out.query = params(override->query);
  out.headers = params(override->headers);
  for (BodyOverride row : override->body) {
    row.path = Trimmed(row.path);
    if (row.op.empty()) row.op = std::string(kOpSet);
    if (row.type.empty()) row.type = std::string(kTypeString);
    if (row.op == kOpRemove) {
      row.value.clear();
      row.type.clear();
    } else if (row.type == kTypeNull) {
      row.value.clear();
    }
    out.body.push_back(std::move(row));
  }
  return out;
}

l10n::Result<Request> Apply(const std::optional<Override>& override, const Request& request) {
  if (Count(override) == 0) return request;
  Request out = request;
  if (!override->body.empty()) {
    auto body = ApplyBody(override->body, request);
    if (!body) return std::unexpected(body.error());
    out.body.text = std::move(*body);
  }
  if (!override->query.empty()) ApplyQuery(override->query, out);
  if (!override->headers.empty()) {
    PairList headers(std::move(out.headers), PairKey, true);
    for (const ParamOverride& row : override->headers) {
      EditPairs(headers, row.name, row.op == kOpSet, row.value);
    }
    out.headers = std::move(headers).Take();
  }
  return out;
}

bool IsBodyTemplate(std::string_view text) {
  body::Placeholders placeholders;
  return body::Read(text, placeholders).has_value();
}

bool IsPlaceholder(std::string_view value) {
  value = base::TrimSpace(value);
  if (value.size() <= 4 || !value.starts_with("{{") || !value.ends_with("}}")) return false;
  return value.find("}}") == value.size() - 2;
}

bool IsNumberLiteral(std::string_view value) {
  struct OneNumber : base::json::Events {
    void BeginObject() override { other = true; }
    void EndObject() override {}
    void BeginArray() override { other = true; }
    void EndArray() override {}
    void Key(std::string_view) override {}
    void String(std::string_view) override { other = true; }
    void Number(std::string_view literal) override { text = literal; }
    void Bool(bool) override { other = true; }
    void Null() override { other = true; }
    std::string text;
    bool other = false;
  } reader;
  value = base::TrimSpace(value);
  return base::json::Scan(value, reader) && !reader.other && reader.text == value;
}

bool BodyEditable(const Request& request) {
  return request.body.mode == apiclient::kBodyJSON && IsBodyTemplate(TemplateOf(request));
}

}  // namespace dravo::chain
