#pragma once

// Which environment secret values were masked in the recorded history already. state.json keeps
// them as salted SHA-256 fingerprints, never the values: the file lies in the user's profile and
// is copied with it.

#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/machine/state.h"

namespace dravo::machine {

// 64 lowercase hexadecimal digits of SHA-256 over the salt's text and the value.
std::string SecretFingerprint(std::string_view salt, std::string_view value);
// Adds the fingerprints of the values not remembered yet, in order; makes the salt on first use.
void RememberMasked(State& state, const std::vector<std::string>& values);
bool WasMasked(const State& state, std::string_view value);
// Files written before fingerprints were used hold the values themselves (there is no salt yet):
// they become fingerprints. True when the state changed.
bool MendMaskedSecrets(State& state);

}  // namespace dravo::machine
