/*
 * Lets an address through unchanged if it begins with one of three schemes, in upper or lower
 * case, and replaces everything else with "#".
 */
#include "platform/certreport/links.h"

#include <array>

#include "base/utf8.h"

namespace dravo::certreport {

// The result is a view of the caller's text, so that text must outlive it.
std::string_view SafeLink(std::string_view url) {
  static constexpr std::array<std::string_view, 3> kSchemes{"http://", "https://", "mailto:"};
  for (std::string_view scheme : kSchemes) {
    if (url.size() > scheme.size() && base::utf8::EqualFold(url.substr(0, scheme.size()), scheme)) {
      return url;
    }
  }
  return "#";
}

}  // namespace dravo::certreport
