/*
 * Turns a JSON body into numbered, pretty-printed lines as it is read and keeps a short selection
 * of them; separately, finds where a body's syntax breaks. Scanner events reach Printer, which
 * builds the lines and passes them to Keeper, which numbers each one and stores it, folds it into
 * a gap row or just counts it. Both stages hold one line back until its successor is known, so
 * Printer must be finished before Keeper.
 */
#include "domain/contract/outline.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_stream.h"
#include "base/utf8.h"
#include "domain/contract/errors.h"
#include "domain/contract/path.h"
#include "domain/identifier/identifier.h"

namespace dravo::contract {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

std::string Quoted(std::string_view text) {
  base::json::Writer w(0, /*escape_html=*/false);
  w.String(text);
  return std::move(w).Finish().value_or(std::string("\"\""));
}

// Decides which lines an excerpt keeps. A line is held until the next one is written, because a
// marked successor keeps it as context.
class Keeper {
 public:
  explicit Keeper(Excerpt& out) : out_(out) {}

  void Write(ExcerptLine line) {
    line.number = ++out_.total;
    if (line.marked) ++out_.marked;
    // Stores one line more than kUnmarkedLines, seven in all, because Finish shows the seventh
    // itself when it is the last.
    if (first_.size() <= static_cast<std::size_t>(kUnmarkedLines)) first_.push_back(line);
    if (held_) Decide(*held_, line.marked);
    held_ = std::move(line);
  }

  void Finish() {
    if (held_) Decide(*held_, false);
    held_.reset();
    Flush();
    if (out_.marked > 0) return;
    // No line was marked, so the rows chosen so far give way to the body's first lines. A body of
    // 8 lines gives six and a gap of 2; one of 7 gives all seven, since a gap row would save no
    // room.
    out_.more = 0;
    std::size_t shown = std::min(first_.size(), static_cast<std::size_t>(kUnmarkedLines));
    out_.lines.assign(first_.begin(), first_.begin() + static_cast<std::ptrdiff_t>(shown));
    int rest = out_.total - static_cast<int>(shown);
    if (rest == 1) {
      out_.lines.push_back(first_.back());
    } else if (rest > 1) {
      out_.lines.push_back(Gap(rest));
    }
  }

 private:
  static ExcerptLine Gap(int count) {
    ExcerptLine gap;
    gap.gap = count;
    return gap;
  }

  void Decide(const ExcerptLine& line, bool next_marked) {
    bool after_marked = previous_marked_;
    previous_marked_ = line.marked;
    // Past the limit even marked lines are only counted. Flush has emptied the run by then, so no
    // line counts both in a gap and in more.
    if (written_ >= kExcerptLines) {
      ++out_.more;
      return;
    }
    if (line.number == 1 || line.marked || next_marked || after_marked) {
      // The skipped run precedes this line in the body, so it goes out first. A run of one is
      // emitted as a line too, which can take written_ from 79 to 81.
      Flush();
      Emit(line);
      return;
    }
    ++run_;
    run_last_ = line;
  }

  void Flush() {
    if (run_ == 1) {
      Emit(run_last_);
    } else if (run_ > 1) {
      out_.lines.push_back(Gap(run_));
    }
    run_ = 0;
  }

  void Emit(const ExcerptLine& line) {
    out_.lines.push_back(line);
    ++written_;
  }

  Excerpt& out_;
  std::vector<ExcerptLine> first_;
  std::optional<ExcerptLine> held_;
  bool previous_marked_ = false;
  int written_ = 0;
  int run_ = 0;
  ExcerptLine run_last_;
};

// Turns the token stream into body lines. The line of the latest value waits for the next token,
// which tells whether a comma follows and whether an opening bracket closes at once.
class Printer final : public base::json::Events {
 public:
  Printer(Keeper& keeper, const MarkedTest& marked) : keeper_(keeper), marked_(marked) {}

  void BeginObject() override { Open(false); }
  void BeginArray() override { Open(true); }
  void EndObject() override { Close(); }
  void EndArray() override { Close(); }

  void Key(std::string_view key) override {
    if (!Take()) return;
    // Writes the member before this key, with its comma; the Settle for the key's own value then
    // finds nothing waiting.
    Settle();
    frames_.back().key = std::string(key);
  }

  void String(std::string_view value) override {
    std::string shown;
    if (base::utf8::Count(value) > kExcerptString) {
      shown = std::string(base::utf8::Prefix(value, kExcerptString));
      shown += kEllipsis;
      value = shown;
    }
    Scalar(kString, Quoted(value));
  }
  void Number(std::string_view literal) override { Scalar(kNumber, std::string(literal)); }
  void Bool(bool value) override { Scalar(kBoolean, value ? "true" : "false"); }
  void Null() override { Scalar(kNull, "null"); }

  bool any() const { return tokens_ > 0; }

  // Writes the line still waiting; a container left open gets no closing line.
  void Finish() {
    if (pending_) keeper_.Write(std::move(*pending_));
    pending_.reset();
  }

 private:
  struct Frame {
    std::string path;
    bool array = false;
    int depth = 0;
    std::string key;
  };

  struct Place {
    std::string key;
    std::string path;
    int depth = 0;
  };

  // With a token taken and no frame open, the top-level value is complete, so later tokens are
  // dropped. Handlers call this before they touch frames_, which is then empty.
  bool Take() {
    if (second_) return false;
    if (tokens_ > 0 && frames_.empty()) {
      second_ = true;
      return false;
    }
    ++tokens_;
    return true;
  }

  // Another token follows the waiting line inside the same container or its parent.
  void Settle() {
    if (!pending_) return;
    // An opening bracket gets no comma, as its first child follows; a scalar, an empty container
    // or a closing bracket does.
    if (!pending_open_) pending_->comma = true;
    keeper_.Write(std::move(*pending_));
    pending_.reset();
  }

  Place Here() const {
    Place at;
    at.depth = static_cast<int>(frames_.size());
    if (frames_.empty()) return at;
    const Frame& top = frames_.back();
    if (top.array) {
      at.path = ChildPath(top.path, Relation::kItem, {});
      return at;
    }
    at.key = Quoted(top.key);
    at.path =
        ChildPath(top.path, identifier::Is(top.key) ? Relation::kKey : Relation::kMember, top.key);
    return at;
  }

  ExcerptLine LineAt(Place& at, std::string value, LineKind kind, Types type) {
    ExcerptLine line;
    line.depth = at.depth;
    line.key = std::move(at.key);
    line.value = std::move(value);
    line.kind = std::move(kind);
    line.type = type;
    // An empty MarkedTest marks nothing. The test runs once per opening bracket or scalar, in body
    // order, and not for closing lines.
    line.marked = marked_ && marked_(at.path);
    return line;
  }

  void Open(bool array) {
    if (!Take()) return;
    Settle();
    Place at = Here();
    pending_ = LineAt(at, array ? "[" : "{", "open", array ? kArray : kObject);
    pending_open_ = true;
    frames_.push_back(Frame{std::move(at.path), array, at.depth, {}});
  }

  void Close() {
    if (!Take()) return;
    Frame top = std::move(frames_.back());
    frames_.pop_back();
    // Nothing came since the opening bracket, so its waiting line becomes [] or {} with key and
    // mark intact, and can now take a comma.
    if (pending_ && pending_open_) {
      pending_->value = top.array ? "[]" : "{}";
      pending_->kind = "empty";
      pending_open_ = false;
      return;
    }
    // The last child is written directly, because Settle would add a comma.
    if (pending_) keeper_.Write(std::move(*pending_));
    ExcerptLine line;
    line.depth = top.depth;
    line.value.assign(1, top.array ? ']' : '}');
    line.kind = "close";
    pending_ = std::move(line);
    pending_open_ = false;
  }

  void Scalar(Types type, std::string value) {
    if (!Take()) return;
    Settle();
    Place at = Here();
    pending_ = LineAt(at, std::move(value), std::string(type.Name()), type);
    pending_open_ = false;
  }

  Keeper& keeper_;
  const MarkedTest& marked_;
  std::vector<Frame> frames_;
  std::optional<ExcerptLine> pending_;
  bool pending_open_ = false;
  long tokens_ = 0;
  bool second_ = false;
};

}  // namespace

l10n::Result<Excerpt> Outline(const ReadFunc& body, const MarkedTest& marked) {
  Excerpt out;
  Keeper keeper(out);
  Printer printer(keeper, marked);
  base::json::StreamScanner scanner(printer, {.allow_invalid_utf8 = true});
  bool fine = true;
  auto longer =
      ReadCapped(body, [&](std::string_view piece) { return fine = scanner.Write(piece); });
  if (!longer) return std::unexpected(longer.error());
  // Finish is asked only if every piece was accepted and nothing lay beyond the read limit. A
  // failure here still returns the lines read, with cut set.
  bool clean = fine && !*longer && scanner.Finish();
  if (!printer.any()) return std::unexpected(kNotJSON);
  printer.Finish();
  keeper.Finish();
  out.cut = !clean;
  return out;
}

l10n::Result<Excerpt> Outline(std::string_view body, const MarkedTest& marked) {
  std::size_t at = 0;
  return Outline(
      [&](std::span<char> buffer) -> l10n::Result<std::size_t> {
        std::size_t n = std::min(buffer.size(), body.size() - at);
        std::copy_n(body.data() + at, n, buffer.data());
        at += n;
        return n;
      },
      marked);
}

std::pair<Position, bool> Locate(std::string_view body) {
  auto parsed = base::json::Document::Parse(body);
  if (parsed) return {Position{}, false};
  // The parser's offset is used as one past the offending byte. After the clamp, which allows the
  // end of the body, the loop steps back from a UTF-8 continuation byte to the start of its
  // character.
  auto offset = parsed.error().offset - 1;
  std::size_t at = static_cast<std::size_t>(
      std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(body.size())));
  while (at > 0 && at < body.size() && (static_cast<unsigned char>(body[at]) & 0xC0) == 0x80) --at;
  std::string_view before = body.substr(0, at);
  Position pos;
  pos.line = static_cast<int>(std::count(before.begin(), before.end(), '\n')) + 1;
  std::size_t newline = before.rfind('\n');
  std::string_view last = newline == std::string_view::npos ? before : before.substr(newline + 1);
  // Counts code points, not bytes: 19 bytes before the fault that hold two two-byte letters are 17
  // characters, so the column is 18.
  pos.column = static_cast<int>(base::utf8::Count(last)) + 1;
  return {pos, true};
}

}  // namespace dravo::contract
