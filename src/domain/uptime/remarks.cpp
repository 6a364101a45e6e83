#include "domain/uptime/remarks.h"

#include <array>
#include <utility>

namespace dravo::uptime {
namespace {

constexpr std::array<std::pair<Remarks, std::string_view>, 3> kNamed = {
    {{kRemarkSlow, "slow"}, {kRemarkCertificate, "certificate"}, {kRemarkShape, "shape"}}};

}  // namespace

std::string_view Remarks::Name() const {
  for (const auto& [bit, name] : kNamed) {
    if (bit == *this) return name;
  }
  return {};
}

std::vector<std::string_view> Remarks::Names() const {
  std::vector<std::string_view> names;
  for (const auto& [bit, name] : kNamed) {
    if (Has(bit)) names.push_back(name);
  }
  return names;
}

}  // namespace dravo::uptime
