#pragma once

// A report is a file the user passes on, so every text it takes from recorded traffic, checks
// or monitors goes through a Mask: the workspace's secret values (also in the two percent-encoded
// forms a URL gives them) and the value of any query parameter whose name looks sensitive become
// the mask text. A Mask never changes after it is made and may be used on any number of threads.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::htmlreport {

// The words that make a name sensitive, in the order the report lists them.
inline constexpr std::array<std::string_view, 6> kSensitiveWords = {
    "token", "secret", "password", "key", "authorization", "cookie"};

// True when the lower-cased name holds one of the sensitive words (so "monkey" and "keyboard"
// too: a false alarm costs less than a leak).
bool Sensitive(std::string_view name);

class Mask {
 public:
  Mask() = default;
  // Empty values are skipped; each value adds itself, its query-component and its path-segment
  // form, each once, longest first.
  explicit Mask(const std::vector<std::string>& secrets);

  // The stored secrets, then the values of sensitive query parameters, hidden.
  std::string Text(std::string_view text) const;
  // Only the stored secrets hidden.
  std::string Secrets(std::string_view text) const;
  // The value of one JSON member of an example body; the name may keep its double quotes.
  std::string Value(std::string_view name, std::string_view text) const;

  const std::vector<std::string>& SecretList() const { return secrets_; }

 private:
  std::vector<std::string> secrets_;  // longest first
};

}  // namespace dravo::htmlreport
