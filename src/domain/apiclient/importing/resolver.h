#pragma once

// Following "$ref" links inside one document: local JSON pointers only. External documents are
// never loaded; broken, external and circular links become warnings, each once per import.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/importing/draft.h"
#include "domain/apiclient/importing/value.h"
#include "l10n/error.h"

namespace dravo::importing {

// The "$ref" texts followed so far on one path.
class RefPath {
 public:
  bool Contains(std::string_view ref) const;
  RefPath With(std::string ref) const;
  std::size_t size() const { return refs_.size(); }
  bool empty() const { return refs_.empty(); }
  const std::vector<std::string>& refs() const { return refs_; }

 private:
  std::vector<std::string> refs_;
};

inline constexpr std::size_t kMaxLinks = 32;  // links followed in one step; the 33rd is a cycle

class Resolver {
 public:
  // A resolver without a document: every "#" link is broken.
  Resolver() = default;
  // Warnings go to `warnings` when it is given (it must outlive the resolver).
  Resolver(ObjectRef root, Warnings* warnings);

  struct Followed {
    ObjectRef object;  // absent unless ok
    RefPath path;      // the given path with the links followed
    bool ok = false;
  };
  // Follows a value through its links to an object; keys beside a "$ref" text are not read.
  Followed Follow(const Value& value, RefPath path = {});
  // The object a value leads to, or absent.
  ObjectRef Deref(const Value& value) { return Follow(value).object; }

  // Adds a warning once per (code, item).
  void Report(std::string_view code, std::string_view item);

 private:
  Value root_;
  Warnings* warnings_ = nullptr;
  std::set<std::string, std::less<>> reported_;
};

// Resolves a local pointer ("#", "#/components/schemas/Pet") in `root`: percent-decoded, split
// at "/", each token with "~1" read as "/" and then "~0" as "~". The result points into `root`.
l10n::Result<const Value*> Pointer(const Value& root, std::string_view ref);

// One pointer step: an object member, or a list element by a decimal index without leading zeros.
const Value* Step(const Value& value, std::string_view token);

}  // namespace dravo::importing
