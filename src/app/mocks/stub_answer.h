#pragma once

// The proxy's stub question answered without holding a task of its pool for a request body: the
// body arrives on another task of the same pool, so a request that a body condition looks at is
// first resolved without its body and answered again once the body came.

#include <functional>
#include <optional>

#include "proxy/interventions.h"
#include "proxy/options.h"

namespace dravo::app {

using StubResolver = std::function<std::optional<proxy::Stub>(const proxy::StubRequest&)>;

void AnswerStub(const StubResolver& resolve, const proxy::StubRequest& request,
                proxy::StubAnswer answer);

}  // namespace dravo::app
