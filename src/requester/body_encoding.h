#pragma once

// The request bodies that are built from form pairs.

#include <string>
#include <utility>
#include <vector>

#include "l10n/error.h"

namespace dravo::requester {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded: ordered by name (a repeated name keeps its values in
// order), blanks as "+", every byte but letters, digits and "-_.~" as "%XX".
std::string FormEncode(const FormPairs& pairs);

struct Multipart {
  std::string body;
  std::string content_type;  // "multipart/form-data; boundary=…"
};

// multipart/form-data (RFC 7578), one text field per pair in order, with a random boundary of
// 60 hexadecimal digits.
l10n::Result<Multipart> MultipartEncode(const FormPairs& pairs);

}  // namespace dravo::requester
