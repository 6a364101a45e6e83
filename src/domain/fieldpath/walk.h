#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/json.h"
#include "domain/fieldpath/value.h"

namespace dravo::fieldpath {

// A generalised field and the first place it was seen.
struct Found {
  std::string path;   // concrete, e.g. items[0].id
  std::string field;  // generalised, e.g. items[].id
  Value value;
};

struct Fields {
  std::vector<Found> found;
  // False when more than `limit` distinct fields exist.
  bool complete = true;
};

// The distinct generalised fields of a document, depth first, object keys in byte order,
// entering embedded JSON; at most `limit` of them.
Fields Walk(const base::json::Node& value, std::size_t limit);

}  // namespace dravo::fieldpath
