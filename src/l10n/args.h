#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace dravo::l10n {

// One message argument: a number, a text, a boolean or nothing.
class Arg {
 public:
  using Value =
      std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string>;

  Arg() = default;
  Arg(bool v) : v_(v) {}
  template <std::signed_integral T>
  Arg(T v) : v_(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Arg(T v) : v_(static_cast<std::uint64_t>(v)) {}
  Arg(double v) : v_(v) {}
  Arg(float v) : v_(static_cast<double>(v)) {}
  Arg(const char* v) : v_(std::string(v)) {}
  Arg(std::string v) : v_(std::move(v)) {}
  Arg(std::string_view v) : v_(std::string(v)) {}
  // Anything with an error text (an Error) is kept as that text.
  template <class E>
  requires requires(const E& e) {
    { e.Message() } -> std::convertible_to<std::string>;
  }
  Arg(const E& e) : v_(std::string(e.Message())) {}

  const Value& value() const { return v_; }
  bool IsNumber() const {
    return std::holds_alternative<std::int64_t>(v_) || std::holds_alternative<std::uint64_t>(v_) ||
           std::holds_alternative<double>(v_);
  }
  bool IsText() const { return std::holds_alternative<std::string>(v_); }
  // Default text form: numbers in plain decimal, booleans as true/false, nothing as <nil>.
  std::string Plain() const;

  friend bool operator==(const Arg&, const Arg&) = default;

 private:
  Value v_;
};

using Args = std::map<std::string, Arg, std::less<>>;

// Several argument sets in order, a later value replacing an earlier one of the same name.
Args Merge(std::initializer_list<const Args*> sets);

}  // namespace dravo::l10n
