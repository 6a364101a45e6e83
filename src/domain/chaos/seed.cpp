#include "domain/chaos/seed.h"

#include <random>

#include "base/utf8.h"
#include "domain/chaos/errors.h"
#include "domain/chaos/limits.h"

namespace dravo::chaos {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The value of one symbol, or -1.
int SeedDigit(char32_t rune) {
  rune = base::utf8::ToUpper(rune);
  if (rune == U'I' || rune == U'L') return 1;
  if (rune == U'O') return 0;
  if (rune >= 0x80) return -1;
  auto at = kAlphabet.find(static_cast<char>(rune));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

bool Seed::Valid() const { return value < kSeedLimit; }

std::string Seed::String() const {
  std::string out;
  out.reserve(kSeedLength + 1);
  for (int i = kSeedLength - 1; i >= 0; --i) {
    out += kAlphabet[(value >> (5 * i)) & 31];
    if (i == kSeedLength / 2) out += '-';
  }
  return out;
}

l10n::Result<std::string> Seed::MarshalText() const {
  if (!Valid()) return std::unexpected(kSeedInvalid);
  return String();
}

l10n::Result<void> Seed::UnmarshalText(std::string_view text) {
  auto parsed = ParseSeed(text);
  if (!parsed) return std::unexpected(parsed.error());
  *this = *parsed;
  return {};
}

Seed NewSeed() {
  std::random_device device;
  std::uint64_t bits = (std::uint64_t{device()} << 32) | device();
  return Seed{bits & (kSeedLimit - 1)};
}

l10n::Result<Seed> ParseSeed(std::string_view text) {
  std::uint64_t value = 0;
  int symbols = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(text, i, size);
    i += size;
    if (rune == U'-' || base::utf8::IsSpace(rune)) continue;
    int digit = SeedDigit(rune);
    if (digit < 0 || symbols == kSeedLength) return std::unexpected(kSeedInvalid);
    value = value * 32 + static_cast<std::uint64_t>(digit);
    ++symbols;
  }
  if (symbols != kSeedLength) return std::unexpected(kSeedInvalid);
  return Seed{value};
}

}  // namespace dravo::chaos
