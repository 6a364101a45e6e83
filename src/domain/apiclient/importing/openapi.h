#pragma once

// OpenAPI 3 and Swagger 2 documents as import drafts: what differs between the two versions (the
// base URL, the security scheme table, request bodies); the rest is operations.h.

#include <string>
#include <string_view>

#include "domain/apiclient/importing/detect.h"
#include "domain/apiclient/importing/draft.h"
#include "l10n/error.h"

namespace dravo::importing {

// Dispatches on the format; anything but "openapi" and "swagger" is kUnsupported.
l10n::Result<Draft> ParseOpenAPI(const Document& document);

// The address when its scheme part is usable, else empty and a "noBaseUrl" warning.
std::string AbsoluteBaseURL(std::string_view address, Warnings& warnings);

}  // namespace dravo::importing
