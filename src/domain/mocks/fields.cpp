/*
 * Turns a request's query and body into named values that conditions can be tested against.
 * RequestFields files the query values and the result of BodyFields under separate sources, and
 * BodyFields picks ParseForm or a JSON scan by content type. The scan drives Flattener, which
 * keeps a stack of open containers and writes an entry for a scalar it can name. BodyPathSteps
 * checks the same name syntax that Flattener writes, and CanonicalBodyName relies on it to strip a
 * "$" root.
 */
#include "domain/mocks/fields.h"

#include <algorithm>

#include "base/json.h"
#include "domain/mocks/limits.h"
#include "domain/traffic/body.h"
#include "domain/traffic/url.h"

namespace dravo::mocks {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

bool KeyChar(char c) { return c != '.' && c != '[' && c != ']'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// Flattens one JSON object or array into body-path names, one value each.
class Flattener final : public base::json::Events {
 public:
  explicit Flattener(Values& out) : out_(out) {}

  bool RootWasContainer() const { return root_container_; }

  void BeginObject() override { Enter(false); }
  void BeginArray() override { Enter(true); }
  void EndObject() override { Leave(); }
  void EndArray() override { Leave(); }
  void Key(std::string_view key) override {
    if (skip_ > 0) return;
    key_.assign(key);
  }
  void String(std::string_view value) override { Scalar(value); }
  void Number(std::string_view literal) override { Scalar(literal); }
  void Bool(bool value) override { Scalar(value ? "true" : "false"); }
  void Null() override { Scalar("null"); }

 private:
  struct Frame {
    bool array;
    std::size_t next = 0;
    std::string name;
    int steps = 0;
  };

  // The name and step count of the value that comes next, or false when it is skipped.
  bool Next(std::string& name, int& steps) {
    Frame& parent = stack_.back();
    steps = parent.steps + 1;
    if (parent.array) {
      // The index advances even for an element that Enter then skips for its depth, so later
      // elements keep their true positions.
      name = parent.name + "[" + std::to_string(parent.next++) + "]";
      return true;
    }
    // A key holding ".", "[" or "]" would read as a longer path: member "d.e" would pass for "e"
    // inside "d". At the root a leading "$" is dropped too, since conditions refuse body names
    // that begin with it; deeper down, as in "deep.$ok", it stays.
    bool bad = key_.empty() || std::find_if_not(key_.begin(), key_.end(), KeyChar) != key_.end() ||
               (stack_.size() == 1 && key_.front() == '$');
    if (bad) return false;
    name = parent.name.empty() ? key_ : parent.name + "." + key_;
    return true;
  }

  void Enter(bool array) {
    if (skip_ > 0) {
      ++skip_;
      return;
    }
    if (stack_.empty()) {
      if (seen_root_) return;
      seen_root_ = root_container_ = true;
      stack_.push_back(Frame{array, 0, {}, 0});
      return;
    }
    std::string name;
    int steps = 0;
    // A container at step 16 is skipped because its children would stand at step 17; a scalar at
    // step 16 is still recorded.
    if (!Next(name, steps) || steps >= kMaxBodyPathSteps) {
      skip_ = 1;
      return;
    }
    stack_.push_back(Frame{array, 0, std::move(name), steps});
  }

  void Leave() {
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (!stack_.empty()) stack_.pop_back();
  }

  void Scalar(std::string_view value) {
    if (skip_ > 0) return;
    if (stack_.empty()) {
      // A bare root value such as 42 leaves root_container_ false, which makes BodyFields return
      // nothing.
      seen_root_ = true;
      return;
    }
    std::string name;
    int steps = 0;
    if (!Next(name, steps)) return;
    // A repeated member keeps its last value, as a decoded object would.
    out_[std::move(name)] = {std::string(value)};
  }

  Values& out_;
  std::vector<Frame> stack_;
  std::string key_;
  // Open containers within the part being skipped. Enter and Leave count in pairs, so a skipped
  // object holding one array goes 1, 2, 1, 0, and recording then resumes.
  int skip_ = 0;
  bool seen_root_ = false;
  bool root_container_ = false;
};

}  // namespace

std::optional<int> BodyPathSteps(std::string_view name) {
  std::size_t i = 0;
  int steps = 0;
  auto key = [&] {
    std::size_t start = i;
    while (i < name.size() && KeyChar(name[i])) ++i;
    return i > start;
  };
  auto index = [&] {  // at "["
    ++i;
    std::size_t start = i;
    while (i < name.size() && Digit(name[i])) ++i;
    std::size_t digits = i - start;
    if (digits == 0 || i >= name.size() || name[i] != ']') return false;
    // Leading zeros are refused so that an index has one spelling, the one Flattener writes: "[0]"
    // and "[10]" pass, "[01]" does not.
    if (digits > 1 && name[start] == '0') return false;
    ++i;
    return true;
  };
  if (name.empty()) return std::nullopt;
  while (i < name.size()) {
    bool ok;
    if (name[i] == '[') {
      ok = index();
    } else if (steps == 0) {
      ok = key();
    } else if (name[i] == '.') {
      ++i;
      ok = key();
    } else {
      // A key straight after an index, as in "a[0]b", or a stray "]", as in "a]", ends here.
      ok = false;
    }
    if (!ok) return std::nullopt;
    ++steps;
  }
  return steps;
}

std::string CanonicalBodyName(std::string_view name) {
  std::string_view rest;
  if (name.starts_with("$.")) {
    rest = name.substr(2);
  } else if (name.starts_with("$[")) {
    rest = name.substr(1);
  } else {
    return std::string(name);
  }
  // "$.a..b" stays whole, so Condition::Validate can still see the "$" and refuse it.
  return std::string(BodyPathSteps(rest) ? rest : name);
}

Values ParseForm(std::string_view text) {
  Values out;
  while (!text.empty()) {
    std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // Semicolons no longer separate pairs, and a pair holding one is refused as a whole.
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    std::size_t eq = pair.find('=');
    auto name = traffic::UnescapeQuery(pair.substr(0, eq));
    auto value = traffic::UnescapeQuery(eq == std::string_view::npos ? std::string_view()
                                                                     : pair.substr(eq + 1));
    if (!name || !value) continue;
    out[std::move(*name)].push_back(std::move(*value));
  }
  return out;
}

std::optional<Values> BodyFields(std::string_view content_type, std::string_view body) {
  if (body.empty() || body.size() > kMaxConditionBody) return std::nullopt;
  if (auto media = traffic::ParseMediaType(content_type); media && media->type == kFormType) {
    // A form whose pairs are all skipped still gives a result, an empty map, unlike a failed JSON
    // scan.
    return ParseForm(body);
  }
  Values out;
  Flattener flattener(out);
  // Values recorded before the scan fails are dropped with the local map, so a malformed body
  // never yields part of its fields.
  if (!base::json::Scan(body, flattener) || !flattener.RootWasContainer()) return std::nullopt;
  return out;
}

std::map<Field, std::vector<std::string>> RequestFields(const Values& query,
                                                        std::string_view content_type,
                                                        std::string_view body) {
  std::map<Field, std::vector<std::string>> out;
  for (const auto& [name, values] : query) out[Field{std::string(kSourceQuery), name}] = values;
  if (auto fields = BodyFields(content_type, body)) {
    for (auto& [name, values] : *fields) {
      out[Field{std::string(kSourceBody), name}] = std::move(values);
    }
  }
  return out;
}

}  // namespace dravo::mocks
