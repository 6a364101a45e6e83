#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "l10n/args.h"

namespace dravo::l10n {

class Phrase;

// Supported interface languages in order: "en", "ru".
std::vector<std::string> Languages();
bool Supported(std::string_view lang);
// Maps a locale ("ru_RU.UTF-8", "RU", "de-DE") to a supported language, "en" when none fits.
std::string Match(std::string_view locale);
// Makes a language current (after Match) and returns it.
std::string Set(std::string_view lang);
std::string Current();

// The message for a key in the current language.
std::string T(std::string_view key, const Args& args = {});
// The message in a named language (normalised by Match).
std::string In(std::string_view lang, std::string_view key, const Args& args = {});
// The message in a language used as given; empty means the current one.
std::string InLang(std::string_view lang, std::string_view key, const Args& args = {});
// A number with exactly `decimals` decimals in a language (empty: current).
std::string Decimal(std::string_view lang, int decimals, double value);
// A phrase rendered in a language when its key is known, else its stored text.
std::string PhraseIn(std::string_view lang, const Phrase& phrase);
// The short date form: "Mar 5, 2024" in English, "05.03.2024" in Russian.
std::string DateIn(std::string_view lang, std::chrono::year_month_day date);
std::string Date(std::chrono::year_month_day date);

}  // namespace dravo::l10n
