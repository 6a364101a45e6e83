#pragma once

// Repair and deletion of rule files that may own a body file beside them (mocks and mock-server
// endpoints).

#include <filesystem>
#include <string>
#include <string_view>

#include "l10n/error.h"
#include "platform/storage/vault/identity.h"

namespace dravo::vault {

// The repair step for copies of rule files with the suffix (".mock.json", ".endpoint.json"): sets
// the copy's "id" and gives the copy a body file of its own, so that editing one rule's body no
// longer changes the other's.
FixFunc FixRule(std::string suffix);
// Deletes a rule file and then its body file, unless another rule file with the same suffix in
// the same folder still names that body (or the folder can't be listed to tell).
l10n::Result<void> DeleteRuleFile(const std::filesystem::path& path, std::string_view suffix);

}  // namespace dravo::vault
