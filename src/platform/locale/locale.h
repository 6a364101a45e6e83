#pragma once

// The user's preferred interface language as the system states it.

#include <string>

namespace dravo::locale {

// The first entry of LANGUAGE (a colon-separated list of preferences), else the first of LC_ALL,
// LC_MESSAGES and LANG that is not blank, trimmed ("ru_RU.UTF-8"); empty when none is set. The
// caller reduces it to a supported language.
std::string Preferred();

}  // namespace dravo::locale
