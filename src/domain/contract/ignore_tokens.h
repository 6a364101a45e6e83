#pragma once

#include <string_view>

#include "base/json.h"

namespace dravo::contract {

// Accepts every token: a pass that only checks the syntax (and, in the benchmark, what the
// tokenizer alone costs).
class IgnoreTokens final : public base::json::Events {
 public:
  void BeginObject() override {}
  void EndObject() override {}
  void BeginArray() override {}
  void EndArray() override {}
  void Key(std::string_view) override {}
  void String(std::string_view) override {}
  void Number(std::string_view) override {}
  void Bool(bool) override {}
  void Null() override {}
};

}  // namespace dravo::contract
