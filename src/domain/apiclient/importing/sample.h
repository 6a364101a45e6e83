#pragma once

// Plausible sample values from JSON schemas, so that an imported request gets a body ready to
// edit. Bounded whatever the schema: 2000 schema nodes per sample, objects and arrays 6 levels
// deep, 50 properties per object, one item per array; recursive schemas stop at the first
// repetition of a link.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/importing/resolver.h"
#include "domain/apiclient/importing/value.h"

namespace dravo::importing {

inline constexpr int kMaxSampleNodes = 2000;
inline constexpr int kMaxSampleDepth = 6;
inline constexpr std::size_t kMaxSampleProperties = 50;

// The documentation host of the string samples (RFC 2606).
inline constexpr std::string_view kExampleHost = "example.com";

// A sample of a schema; nothing unless a non-null sample was made. Without a resolver a fresh one
// without document is used.
std::optional<Value> SchemaSample(const Value& schema, Resolver* resolver = nullptr);

// The parts of a composed schema: every "allOf", the first "oneOf", the first "anyOf".
std::vector<Value> Composed(const ObjectRef& schema);
// The schema's type: the first non-"null" text of a "type" list, a "type" text as written, else
// guessed from "properties", "items" or "format".
std::string SchemaType(const ObjectRef& schema);
// The sample text of a string "format" (looked up in lower case), empty for others.
std::string FormatSample(std::string_view format);

}  // namespace dravo::importing
