#pragma once

// YAML 1.2 core-schema resolution of scalars, with the merge key "<<" resolving to "!!merge".

#include <string>
#include <string_view>

#include "domain/apiclient/importing/value.h"

namespace dravo::importing::yaml {

enum class Tag { kNull, kBool, kInt, kFloat, kStr, kMerge, kOther };

// The tag of a plain scalar without an explicit tag.
Tag Resolve(std::string_view plain);
// A tag as the parser reports it: "?" for plain scalars without a tag, "!" for quoted ones,
// "tag:yaml.org,2002:..." for the standard tags.
Tag TagOf(std::string_view reported, std::string_view text);
// The generic value of a scalar with its resolved tag; texts that do not decode as their tag stay
// texts (".inf", an integer beyond 64 bits).
Value ScalarValue(Tag tag, const std::string& text);

}  // namespace dravo::importing::yaml
