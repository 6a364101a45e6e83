#include "domain/mocks/match.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/utf8.h"
#include "domain/workspace/capture.h"
#include "domain/workspace/workspace.h"

namespace dravo::mocks {

const l10n::Error kPathInvalid = l10n::Error::Sentinel("domain.mocks.error.path-invalid");
const l10n::Error kMethodInvalid = l10n::Error::Sentinel("domain.mocks.error.method-invalid");

namespace {

constexpr std::array<std::string_view, 9> kMethods = {
    "GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", "TRACE", "CONNECT"};

bool ValidPath(std::string_view path) {
  return !path.empty() && path.front() == '/' &&
         path.find_first_of(" ?#") == std::string_view::npos;
}

}  // namespace

Match Match::Normalize() const {
  Match out = *this;
  out.method = base::utf8::ToUpper(base::TrimSpace(method));
  out.host = workspace::NormalizeHost(host);
  out.path = std::string(base::TrimSpace(path));
  return out;
}

l10n::Result<void> Match::Validate() const {
  if (!ValidPath(path)) return std::unexpected(kPathInvalid);
  if (!method.empty() && std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
    return std::unexpected(kMethodInvalid);
  }
  return {};
}

}  // namespace dravo::mocks
