#pragma once

// Reading a recorded body into a response shape.

#include <functional>
#include <memory>

#include "app/traffic/bodies.h"
#include "base/context.h"
#include "domain/contract/shape.h"
#include "l10n/error.h"

namespace dravo::app {

using BodyOpener = std::function<l10n::Result<std::unique_ptr<BodyStream>>(const BodySource&)>;

// A body stream as the shape reader reads it; fails once the context has ended.
contract::ReadFunc ReaderOf(const base::Context& ctx, capture::Reader& body);
// Opens the body through the opener and decodes a brotli body file, which the session's opener
// passes as stored.
l10n::Result<std::unique_ptr<BodyStream>> OpenDecoded(const BodyOpener& open,
                                                      const BodySource& source);

}  // namespace dravo::app
