#pragma once

// How a phrase's arguments are rendered in a language (internal to l10n).

#include <string_view>

#include "l10n/args.h"
#include "l10n/phrase.h"

namespace dravo::l10n {

// The arguments to render the phrase's key with in a language. An `error` made from another
// phrase carries that phrase's key in `reason`; it is rendered again from that key, so that the
// whole text reads in one language, when the key gives the stored `error` in some language (an
// older text whose arguments were not all kept stays as stored).
Args ArgsIn(std::string_view lang, const Phrase& phrase);

}  // namespace dravo::l10n
