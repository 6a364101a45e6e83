#pragma once

// One record of a comma-separated file: fields joined by commas, ended by a line feed. A field is
// quoted only when a reader could take it otherwise: a comma, a double quote, a carriage return
// or a line feed inside, a leading Unicode white space, or exactly "\." (the end-of-data line of
// some loaders). Quotes inside a quoted field are doubled; line breaks stay as they are.

#include <span>
#include <string>
#include <string_view>

namespace dravo::monitoringreport {

bool FieldNeedsQuotes(std::string_view field);
void AppendRecord(std::string& out, std::span<const std::string> fields);

}  // namespace dravo::monitoringreport
