#pragma once

// The service methods the front end may call, each under a numeric identifier that the front end
// computes the same way from the names.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/context.h"
#include "l10n/error.h"

namespace dravo::bridge {

// The fixed package path that every method identifier starts from; the front end's transport
// uses the same text.
inline constexpr std::string_view kPackagePath = "dravo/api";

// FNV-1a, 32 bits, over the bytes.
std::uint32_t Fnv1a32(std::string_view bytes);
// The identifier of a service method: FNV-1a 32 of package path, ".", service, ".", method.
std::uint32_t MethodId(std::string_view service, std::string_view method);

// Runs one call: the arguments are a JSON array as text; the result is JSON text (empty for
// none, sent as null). The context is cancelled when the front end cancels the call or goes.
using Handler =
    std::function<l10n::Result<std::string>(const base::Context& ctx, std::string_view args)>;

struct Method {
  std::string service;
  std::string name;
  std::uint32_t id = 0;
  Handler handler;
  // Runs on a thread of its own rather than the bridge's small pool: it may take minutes.
  bool long_running = false;

  std::string QualifiedName() const { return service + "." + name; }
};

class Binding {
 public:
  // Registers a method; a second method with the same identifier is refused.
  l10n::Result<void> Add(std::string service, std::string method, Handler handler,
                         bool long_running = false);
  const Method* Find(std::uint32_t id) const;
  std::size_t size() const { return methods_.size(); }

 private:
  std::unordered_map<std::uint32_t, Method> methods_;
};

}  // namespace dravo::bridge
