#pragma once

// Looking a field path up in decoded JSON and showing what it finds.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "domain/fieldpath/path.h"

namespace dravo::fieldpath {

enum class Kind { kObject, kArray, kString, kNumber, kBoolean, kNull };

// "object", "array", "string", "number", "boolean" or "null".
std::string_view KindName(Kind kind);
Kind KindOf(const base::json::Node& value);

// A value inside decoded JSON. One reached through embedded JSON lies in a document decoded on
// the way, which `owner` keeps alive; otherwise the node is valid while the caller's document is.
struct Value {
  base::json::Node node;
  std::shared_ptr<const base::json::Document> owner;
};

// The document held in a text when the text is exactly one JSON object or array, white space
// around it allowed.
std::optional<base::json::Document> DecodeEmbedded(std::string_view text);

// The value at `path`, or nothing when a step does not fit; the empty path finds `value`.
std::optional<Value> Find(const Path& path, const base::json::Node& value);

// Text for showing or comparing a value: strings unquoted, everything else as compact JSON.
std::string Render(const base::json::Node& value);

}  // namespace dravo::fieldpath
