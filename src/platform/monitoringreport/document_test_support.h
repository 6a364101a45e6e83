#pragma once

// The whole HTML page of a report input, for the tests that look into the rendered document.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "l10n/error.h"
#include "platform/monitoringreport/document.h"

namespace dravo::monitoringreport::testing {

inline std::string Rendered(const Input& in) {
  std::string out;
  auto done = Render(
      [&](std::string_view piece) -> l10n::Result<void> {
        out += piece;
        return {};
      },
      "Varnholt Dravo", "1.4.0", in);
  EXPECT_TRUE(done) << done.error().Message();
  return out;
}

}  // namespace dravo::monitoringreport::testing
