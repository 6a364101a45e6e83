#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::sqlite {

// SQL conditions on `exchanges` for list marks ("mock", "chaos", "drift", "embedded-json"),
// all of which must hold: the shown marks combine with "or", each hidden one adds its own.
// Marks outside the four are the mark filter's to refuse and add nothing here.
std::vector<std::string> MarkConditionsOf(std::span<const std::string> shown,
                                          std::span<const std::string> hidden);

struct Condition {
  std::string sql;  // empty: no condition
  std::vector<std::string> args;
};

// The bookmark condition: any bookmark at all, else one of the colours (bound as parameters),
// else none.
Condition BookmarkCondition(bool any, std::span<const std::string> colours);

}  // namespace dravo::sqlite
