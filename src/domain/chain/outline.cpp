#include "domain/chain/outline.h"

#include <algorithm>

#include "base/json.h"
#include "base/strings.h"

namespace dravo::chain {
namespace {

std::string TextOf(const apiclient::Request& request) {
  auto json = base::json::Marshal(request);
  return json ? *json : request.url;
}

uptime::ChainCall CallOf(const apiclient::Request& request) {
  std::string method = request.method;
  std::transform(method.begin(), method.end(), method.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return {request.name, std::move(method), DisplayPath(request.url)};
}

// Enabled rules only, trimmed, in order, each name once.
std::vector<std::string> VariablesOf(const std::vector<apiclient::Capture>& captures) {
  std::vector<std::string> names;
  for (const apiclient::Capture& capture : captures) {
    if (!capture.enabled) continue;
    std::string name(base::TrimSpace(capture.variable));
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// The names that some text of `texts` uses exactly as {{name}}.
std::vector<std::string> Used(std::vector<std::string> names, const std::vector<std::string>& texts,
                              std::size_t from) {
  std::erase_if(names, [&](const std::string& name) {
    const std::string use = "{{" + name + "}}";
    for (std::size_t i = from; i < texts.size(); ++i) {
      if (texts[i].find(use) != std::string::npos) return false;
    }
    return true;
  });
  return names;
}

}  // namespace

ChainOutline Outline(const Chain& chain, const std::vector<apiclient::Request>& requests,
                     const std::optional<apiclient::Request>& sign_in,
                     const std::optional<apiclient::Request>& refresh) {
  std::vector<std::string> texts;
  texts.reserve(requests.size());
  for (const apiclient::Request& request : requests) texts.push_back(TextOf(request));

  ChainOutline outline;
  if (chain.auth && sign_in) {
    uptime::ChainNode node;
    if (refresh) node.calls.push_back(CallOf(*refresh));
    node.calls.push_back(CallOf(*sign_in));
    node.passes = Used(VariablesOf(Captures(Normalize(*chain.auth))), texts, 0);
    outline.sign_in = std::move(node);
  }
  for (std::size_t i = 0; i < requests.size(); ++i) {
    uptime::ChainNode node;
    node.calls.push_back(CallOf(requests[i]));
    node.passes = Used(VariablesOf(apiclient::Normalize(requests[i]).captures), texts, i + 1);
    outline.steps.push_back(std::move(node));
  }
  return outline;
}

std::string DisplayPath(std::string_view address) {
  address = base::TrimSpace(address);
  if (address.starts_with("{{")) {
    const auto close = address.find("}}", 2);
    if (close != std::string_view::npos) {
      std::string_view rest = address.substr(close + 2);
      return rest.empty() ? "/" : std::string(rest);
    }
  }
  const auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return std::string(address);
  std::string_view after = address.substr(scheme + 3);
  const auto start = after.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string_view path = after.substr(start);
  path = path.substr(0, path.find('#'));
  if (!path.starts_with('/')) return std::string("/").append(path);
  return std::string(path);
}

}  // namespace dravo::chain
