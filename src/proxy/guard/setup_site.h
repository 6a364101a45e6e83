#pragma once

// The certificate setup site: a tiny web site the proxy serves itself, so that a device set to
// use the proxy can download the local root certificate and read how to install it. It answers
// on a fixed pseudo-host name and when the proxy's own address is opened directly.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "l10n/error.h"
#include "platform/certs/certificate.h"

namespace dravo::guard {

// The pseudo-host name a device opens to reach the site through the proxy.
inline constexpr std::string_view kSetupHost = "dravo.cert";

// Whether a host (without port) is the site's name: one trailing "." dropped, case ignored.
bool IsSetupHost(std::string_view host);

// An answer of the site, ready for the proxy to send.
struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header, "" when absent; names compare without regard to case.
  std::string Header(std::string_view name) const;
};

// The page's texts by key, in the current interface language.
std::map<std::string, std::string> SetupText(std::string_view computer_name,
                                             std::string_view common_name);

class SetupSite {
 public:
  using HostNameSource = std::function<l10n::Result<std::string>()>;

  // `host_name` names this computer on the page; the system's host name when empty.
  explicit SetupSite(HostNameSource host_name = {});

  // Answers one request by its path (without the query), whatever the method. `root` is the
  // local root certificate, null while there is none.
  Response Serve(std::string_view path, const certs::Certificate* root) const;
  // The setup page for a root.
  Response Page(const certs::Certificate& root) const;

 private:
  std::string ComputerName() const;

  HostNameSource host_name_;
};

}  // namespace dravo::guard
