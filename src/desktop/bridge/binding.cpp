/*
 * Hashes service and method names into numeric identifiers and keeps the table that leads from an
 * identifier to its handler.
 */
#include "desktop/bridge/binding.h"

#include <string>

namespace dravo::bridge {

std::uint32_t Fnv1a32(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  // The product wraps at 32 bits, as the hash requires. Reading bytes as unsigned char keeps those
  // past 0x7F from being sign-extended before the XOR.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

std::uint32_t MethodId(std::string_view service, std::string_view method) {
  std::string name;
  name.reserve(kPackagePath.size() + service.size() + method.size() + 2);
  name.append(kPackagePath).append(".").append(service).append(".").append(method);
  return Fnv1a32(name);
}

l10n::Result<void> Binding::Add(std::string service, std::string method, Handler handler,
                                bool long_running) {
  std::uint32_t id = MethodId(service, method);
  Method entry{std::move(service), std::move(method), id, std::move(handler), long_running};
  // The names were moved into entry, so the error takes them from there. Registering the same name
  // twice is refused as well, and the first entry stays.
  if (auto it = methods_.find(id); it != methods_.end()) {
    return std::unexpected(l10n::Error::New("core.desktop.bridge.error.duplicate-method",
                                            {{"first", it->second.QualifiedName()},
                                             {"second", entry.QualifiedName()},
                                             {"id", std::to_string(id)}}));
  }
  methods_.emplace(id, std::move(entry));
  return {};
}

const Method* Binding::Find(std::uint32_t id) const {
  auto it = methods_.find(id);
  return it == methods_.end() ? nullptr : &it->second;
}

}  // namespace dravo::bridge
