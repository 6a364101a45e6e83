/*
 * Turns a link text into a pointer to a value inside the document and repeats this until an object
 * without a link is reached. Follow checks the path, calls Pointer for the target, and Pointer
 * walks token by token through Step. Failures end the walk with an absent object and go to Report,
 * which remembers what it has passed on for the resolver's lifetime.
 */
#include "domain/apiclient/importing/resolver.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/percent.h"
#include "domain/apiclient/importing/errors.h"

namespace dravo::importing {

namespace {

// `from` must not be empty: the index moves on by its length less one and would stand still.
std::string ReplaceAll(std::string_view text, std::string_view from, char to) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, from.size()) == from) {
      out += to;
      i += from.size() - 1;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "~1" first, so "~01" reads as "~1" and not as "/".
std::string Unescape(std::string_view token) {
  return ReplaceAll(ReplaceAll(token, "~1", '/'), "~0", '~');
}

}  // namespace

bool RefPath::Contains(std::string_view ref) const {
  return std::find(refs_.begin(), refs_.end(), ref) != refs_.end();
}

RefPath RefPath::With(std::string ref) const {
  RefPath out = *this;
  out.refs_.push_back(std::move(ref));
  return out;
}

Resolver::Resolver(ObjectRef root, Warnings* warnings)
    : root_(root ? Value(std::move(root)) : Value()), warnings_(warnings) {}

Resolver::Followed Resolver::Follow(const Value& value, RefPath path) {
  const Value* current = &value;
  while (true) {
    ObjectRef object = current->AsObject();
    if (!object) return {{}, std::move(path), false};
    const std::string* ref = object.Get("$ref").AsText();
    if (!ref) return {std::move(object), std::move(path), true};
    if (ref->empty() || ref->front() != '#') {
      Report(kWarnExternalRef, *ref);
      return {{}, std::move(path), false};
    }
    // Checked before the lookup, so a loop ends at its first repeated link. Links already in the
    // caller's path count towards the limit too.
    if (path.Contains(*ref) || path.size() >= kMaxLinks) {
      Report(kWarnRefCycle, *ref);
      return {{}, std::move(path), false};
    }
    auto target = Pointer(root_, *ref);
    if (!target) {
      Report(kWarnBrokenRef, *ref);
      return {{}, std::move(path), false};
    }
    path = path.With(*ref);
    current = *target;
  }
}

void Resolver::Report(std::string_view code, std::string_view item) {
  std::string key;
  key.reserve(code.size() + 1 + item.size());
  key.append(code);
  // The zero byte keeps code and item apart: "ab" with "c" and "a" with "bc" get different keys.
  key += '\0';
  key.append(item);
  if (!reported_.insert(std::move(key)).second) return;
  if (warnings_) warnings_->Add(code, item);
}

const Value* Step(const Value& value, std::string_view token) {
  if (ObjectRef object = value.AsObject()) {
    if (!object.Has(token)) return nullptr;
    return &object->Get(token);
  }
  if (const List* list = value.AsList()) {
    // "0" is an index, but "" and "01" are not.
    if (token.empty() || (token.size() > 1 && token[0] == '0')) return nullptr;
    std::size_t index = 0;
    auto r = std::from_chars(token.data(), token.data() + token.size(), index);
    // Refuses a sign, a number too large for the type and trailing text: "1x" stops the parse
    // before the end.
    if (r.ec != std::errc{} || r.ptr != token.data() + token.size()) return nullptr;
    if (index >= list->size()) return nullptr;
    return &(*list)[index];
  }
  return nullptr;
}

l10n::Result<const Value*> Pointer(const Value& root, std::string_view ref) {
  auto broken = [&] { return std::unexpected(l10n::Error::Annotated(kPointer, std::string(ref))); };
  if (!ref.starts_with('#')) return broken();
  // Decoding comes before the split, so "%2F" separates tokens like "/"; a slash inside a key has
  // to be written "~1", which is unescaped only after the split.
  auto rest = base::PercentDecode(ref.substr(1));
  if (!rest) return broken();
  const Value* current = &root;
  if (rest->empty()) return current;
  if ((*rest)[0] != '/') return broken();
  std::string_view tokens = std::string_view(*rest).substr(1);
  while (true) {
    std::size_t slash = tokens.find('/');
    current = Step(*current, Unescape(tokens.substr(0, slash)));
    if (!current) return broken();
    if (slash == std::string_view::npos) return current;
    tokens.remove_prefix(slash + 1);
  }
}

}  // namespace dravo::importing
