#include "l10n/lang.h"

#include <atomic>

#include "base/strings.h"
#include "base/utf8.h"
#include "l10n/catalog.h"
#include "l10n/format.h"
#include "l10n/phrase.h"
#include "l10n/phrase_args.h"

namespace dravo::l10n {
namespace {

constexpr std::string_view kLanguages[] = {"en", "ru"};
std::atomic<int> current_index{0};

std::string_view Before(std::string_view s, char c) { return s.substr(0, s.find(c)); }

std::string_view Resolve(std::string_view lang) {
  return lang.empty() ? kLanguages[current_index.load()] : lang;
}

}  // namespace

std::vector<std::string> Languages() {
  return {std::string(kLanguages[0]), std::string(kLanguages[1])};
}

bool Supported(std::string_view lang) {
  for (auto l : kLanguages) {
    if (l == lang) return true;
  }
  return false;
}

std::string Match(std::string_view locale) {
  std::string lower = base::utf8::ToLower(base::TrimSpace(locale));
  std::string_view rest = lower;
  for (char c : {'.', '@', '_', '-'}) rest = Before(rest, c);
  return Supported(rest) ? std::string(rest) : "en";
}

std::string Set(std::string_view lang) {
  std::string matched = Match(lang);
  for (int i = 0; i < 2; ++i) {
    if (kLanguages[i] == matched) current_index.store(i);
  }
  return matched;
}

std::string Current() { return std::string(kLanguages[current_index.load()]); }

std::string T(std::string_view key, const Args& args) { return Translate(Current(), key, args); }

std::string In(std::string_view lang, std::string_view key, const Args& args) {
  return Translate(Match(lang), key, args);
}

std::string InLang(std::string_view lang, std::string_view key, const Args& args) {
  return Translate(Resolve(lang), key, args);
}

std::string Decimal(std::string_view lang, int decimals, double value) {
  return FormatFixed(Resolve(lang), decimals, value);
}

std::string PhraseIn(std::string_view lang, const Phrase& phrase) {
  if (phrase.Known()) return InLang(lang, phrase.key(), ArgsIn(lang, phrase));
  return phrase.text();
}

std::string DateIn(std::string_view lang, std::chrono::year_month_day date) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned d = static_cast<unsigned>(date.day());
  unsigned m = static_cast<unsigned>(date.month());
  int y = static_cast<int>(date.year());
  char buf[32];
  if (Match(lang) == "ru") {
    std::snprintf(buf, sizeof buf, "%02u.%02u.%04d", d, m, y);
  } else {
    std::snprintf(buf, sizeof buf, "%s %u, %04d", kMonths[(m + 11) % 12], d, y);
  }
  return buf;
}

std::string Date(std::chrono::year_month_day date) { return DateIn(Current(), date); }

}  // namespace dravo::l10n
