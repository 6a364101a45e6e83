#pragma once

#include <string>
#include <string_view>

#include "l10n/phrase.h"

namespace dravo::sqlite {

// The stored form of a phrase for the phrase columns: {"key":...,"args":{...}} with the argument
// names ascending and "args" left out when there are none; '' for a phrase without key (the
// plain-text column beside it then says it all) and when encoding fails.
std::string EncodePhrase(const l10n::Phrase& phrase);

// The phrase read back from its stored form and the plain text stored beside it. A stored form
// that is empty, unreadable or without key gives the plain text alone. Never fails.
l10n::Phrase DecodePhrase(std::string_view stored, std::string plain);

}  // namespace dravo::sqlite
