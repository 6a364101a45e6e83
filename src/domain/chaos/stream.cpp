#include "domain/chaos/stream.h"

#include <cassert>

namespace dravo::chaos {
namespace {

constexpr unsigned __int128 Word128(std::uint64_t high, std::uint64_t low) {
  return (static_cast<unsigned __int128>(high) << 64) | low;
}

constexpr unsigned __int128 kMultiplier = Word128(0x2360ed051fc65da4, 0x4385df649fccf645);
constexpr unsigned __int128 kIncrement = Word128(0x5851f42d4c957f2d, 0x14057b7ef767814f);
constexpr std::uint64_t kOutputMultiplier = 0xda942042e4dd58b5;
constexpr std::uint64_t kSeedMultiplier = 0x9e3779b97f4a7c15;
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325;
constexpr std::uint64_t kFnvPrime = 0x100000001b3;

std::uint64_t Fnv1a(std::uint64_t h, unsigned char byte) { return (h ^ byte) * kFnvPrime; }

}  // namespace

std::uint64_t SeededStream::Uint64() {
  state_ = state_ * kMultiplier + kIncrement;
  auto high = static_cast<std::uint64_t>(state_ >> 64);
  auto low = static_cast<std::uint64_t>(state_);
  high ^= high >> 32;
  high *= kOutputMultiplier;
  high ^= high >> 48;
  high *= low | 1;
  return high;
}

std::int64_t SeededStream::IntN(std::int64_t k) {
  assert(k > 0);
  auto n = static_cast<std::uint64_t>(k);
  if ((n & (n - 1)) == 0) return static_cast<std::int64_t>(Uint64() & (n - 1));
  unsigned __int128 product = static_cast<unsigned __int128>(Uint64()) * n;
  if (static_cast<std::uint64_t>(product) < n) {
    std::uint64_t threshold = (0 - n) % n;
    while (static_cast<std::uint64_t>(product) < threshold) {
      product = static_cast<unsigned __int128>(Uint64()) * n;
    }
  }
  return static_cast<std::int64_t>(product >> 64);
}

SeededStream Stream(Seed seed, std::string_view key, std::uint64_t n) {
  std::uint64_t h = kFnvOffset;
  for (char c : key) h = Fnv1a(h, static_cast<unsigned char>(c));
  h = Fnv1a(h, 0);
  for (int shift = 56; shift >= 0; shift -= 8) {
    h = Fnv1a(h, static_cast<unsigned char>(n >> shift));
  }
  return SeededStream(seed.value * kSeedMultiplier, h);
}

}  // namespace dravo::chaos
