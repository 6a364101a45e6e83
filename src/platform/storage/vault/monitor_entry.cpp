#include "platform/storage/vault/monitor_entry.h"

#include <optional>
#include <tuple>
#include <utility>

#include "base/strings.h"

namespace dravo::vault {

namespace {

// The file's form: the request is left out when it has nothing in it.
struct MonitorFile : uptime::Monitor {
  std::string chain;
  std::optional<apiclient::Request> request;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple_cat(uptime::Monitor::JsonFields(),
                          std::tuple{Member("chain", &MonitorFile::chain, kOmitEmpty),
                                     Member("request", &MonitorFile::request, kOmitEmpty)});
  }
};

}  // namespace

MonitorEntry Normalize(MonitorEntry entry) {
  static_cast<uptime::Monitor&>(entry) = uptime::Normalize(std::move(entry));
  entry.chain = std::string(base::TrimSpace(entry.chain));
  if (entry.IsChain()) {
    entry.request = {};
    entry.assertions.clear();
  } else {
    entry.request = apiclient::Normalize(std::move(entry.request));
    entry.request.name = entry.name;
  }
  return entry;
}

l10n::Result<void> Validate(const MonitorEntry& entry) {
  if (auto r = uptime::Validate(entry); !r) return r;
  if (!entry.IsChain()) return apiclient::Validate(entry.request);
  return {};
}

void JsonEncode(base::json::Writer& w, const MonitorEntry& entry) {
  MonitorFile file{static_cast<const uptime::Monitor&>(entry), entry.chain, std::nullopt};
  if (entry.request != apiclient::Request{}) file.request = entry.request;
  base::json::Encode(w, file);
}

void JsonDecode(const base::json::Node& n, MonitorEntry& entry, base::json::Decoder& d) {
  MonitorFile file{static_cast<const uptime::Monitor&>(entry), entry.chain, entry.request};
  base::json::Decode(n, file, d);
  entry.chain = std::move(file.chain);
  entry.request = std::move(file.request).value_or(apiclient::Request{});
  static_cast<uptime::Monitor&>(entry) = std::move(static_cast<uptime::Monitor&>(file));
}

}  // namespace dravo::vault
