#pragma once

// The one masking rule for secret values, used wherever recorded text is shown or stored.

#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/environment.h"

namespace dravo::apiclient {

// Secrets shorter than this (in code points) are never masked: they would hide common text.
inline constexpr std::size_t kMinSecretLength = 4;

// The values of the secret variables (enabled or not), each once, at least kMinSecretLength
// code points, longest (in bytes) first.
std::vector<std::string> SecretValues(const std::vector<Variable>& variables);

// The names of the secret variables, trimmed, each once, in order of first appearance; blank
// names are left out. What an archive says was left out of an environment.
std::vector<std::string> SecretNames(const std::vector<Variable>& variables);

// Every occurrence of each secret replaced by kMask, longest first, in any percent-encoded form
// (FindSecrets: what "{{%name}}" sends, an address or a form body, and the part an address kept
// before a "#" where the text quotes it as a whole component), together with the Base64
// credentials of a "Basic" authorization built from a secret user or password. A text
// without any of them comes back unchanged.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace dravo::apiclient
