#pragma once

// XML sample bodies: a generic value written as an indented XML fragment with one root element
// and no declaration, named and shaped by the OpenAPI "xml" hints of its schema ("name",
// "prefix", "namespace", "attribute", "wrapped").

#include <optional>
#include <string>
#include <string_view>

#include "domain/apiclient/importing/resolver.h"
#include "domain/apiclient/importing/value.h"

namespace dravo::importing {

// Nothing when an element or attribute name cannot be made a valid XML name.
std::optional<std::string> XMLText(const Value& value, const Value& schema,
                                   Resolver* resolver = nullptr);

// A name without prefix: a letter or "_" first, then letters, digits, "_", "-" or ".".
bool IsXMLName(std::string_view text);

// The text with invalid UTF-8 and characters XML cannot carry replaced by U+FFFD.
std::string ValidXMLText(std::string_view text);

// The last segment of the last link of a path, "~1" read as "/" and "~0" as "~".
std::string RefName(const RefPath& path);

}  // namespace dravo::importing
