#pragma once

// The front-end services' methods as the window shell binds them: each method is named by its
// service and method name, takes the call's JSON argument array and answers JSON. `Bind` adapts a
// typed function: its arguments are decoded from the array's items in order (missing items keep
// their defaults, a mismatch fails the call) and its result is encoded with the JSON codec.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "l10n/error.h"

namespace dravo::api {

// Runs one call: `args` is a JSON array as text; the result is JSON text, empty for none.
using Handler =
    std::function<l10n::Result<std::string>(const base::Context& ctx, std::string_view args)>;

struct Method {
  std::string service;
  std::string name;
  Handler handler;
  // The call may hold its answer for minutes, so it must not wait in a small pool of threads.
  bool long_running = false;
};

namespace detail {
template <class T>
struct ResultValue;
template <class T>
struct ResultValue<l10n::Result<T>> {
  using type = T;
};

// The arguments' array, or an error that names the call's arguments.
l10n::Result<base::json::Document> ParseArguments(std::string_view args, std::size_t expected);
l10n::Error ArgumentError(std::size_t index, const base::json::Error& cause);
l10n::Error EncodeError(const base::json::Error& cause);

template <class Tuple, std::size_t... I>
l10n::Result<void> DecodeArguments(const base::json::Node& array, Tuple& values,
                                   std::index_sequence<I...>) {
  l10n::Result<void> result;
  auto one = [&](auto& value, std::size_t index) {
    if (!result || index >= array.Size()) return;
    base::json::Decoder decoder;
    base::json::Decode(array.Item(index), value, decoder);
    if (decoder.error()) result = std::unexpected(ArgumentError(index, *decoder.error()));
  };
  (one(std::get<I>(values), I), ...);
  (void)one;  // unused for methods without arguments
  return result;
}
}  // namespace detail

class Methods {
 public:
  void Add(std::string service, std::string name, Handler handler, bool long_running = false) {
    methods_.push_back({std::move(service), std::move(name), std::move(handler), long_running});
  }

  // Binds `fn(const base::Context&, Args...) -> l10n::Result<R>`.
  template <class F>
  void Bind(std::string service, std::string name, F fn) {
    Add(std::move(service), std::move(name), Adapt(std::function(std::move(fn))));
  }
  // Binds a method whose call may last for minutes.
  template <class F>
  void BindLong(std::string service, std::string name, F fn) {
    Add(std::move(service), std::move(name), Adapt(std::function(std::move(fn))), true);
  }

  const std::vector<Method>& all() const { return methods_; }
  // The method of that service and name, or null.
  const Method* Find(std::string_view service, std::string_view name) const;
  // Calls a method the way the front end does; a missing method is an error.
  l10n::Result<std::string> Call(std::string_view service, std::string_view name,
                                 std::string_view args,
                                 const base::Context& ctx = base::Context::Background()) const;

 private:
  template <class R, class... A>
  static Handler Adapt(std::function<R(const base::Context&, A...)> fn) {
    using Value = typename detail::ResultValue<R>::type;
    return [fn = std::move(fn)](const base::Context& ctx,
                                std::string_view args) -> l10n::Result<std::string> {
      auto document = detail::ParseArguments(args, sizeof...(A));
      if (!document) return std::unexpected(document.error());
      std::tuple<std::remove_cvref_t<A>...> values;
      if (auto decoded =
              detail::DecodeArguments(document->Root(), values, std::index_sequence_for<A...>{});
          !decoded)
        return std::unexpected(decoded.error());
      R result = std::apply([&](auto&... v) { return fn(ctx, v...); }, values);
      if (!result) return std::unexpected(result.error());
      if constexpr (std::is_void_v<Value>) {
        return std::string();
      } else {
        auto json = base::json::Marshal(*result);
        if (!json) return std::unexpected(detail::EncodeError(json.error()));
        return std::move(*json);
      }
    };
  }

  std::vector<Method> methods_;
};

}  // namespace dravo::api
