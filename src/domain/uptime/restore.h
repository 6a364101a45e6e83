#pragma once

#include <string>

#include "l10n/args.h"
#include "l10n/phrase.h"

namespace dravo::uptime {

// A stored message read back. Earlier versions joined the type names of response-model messages
// with " · "; those arguments get " | " so that every message renders alike.
l10n::Phrase RestoreMessage(std::string key, const l10n::Args& args, std::string text);
l10n::Phrase RestoreMessage(const l10n::Phrase& phrase);

}  // namespace dravo::uptime
