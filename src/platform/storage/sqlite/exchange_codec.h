#pragma once

// Text forms of the structured columns of `exchanges`: headers, the chaos outcome and the start
// time. Every store of the package that reads these columns decodes them with these functions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/traffic/chaos.h"
#include "domain/traffic/header.h"
#include "l10n/error.h"

namespace dravo::sqlite {

// A JSON object of header names in ascending byte order, each with the array of its values;
// "{}" for no headers.
l10n::Result<std::string> EncodeHeader(const traffic::Header& header);
// '' and "{}" give no headers; anything else must be such an object.
l10n::Result<traffic::Header> DecodeHeader(std::string_view text);

// The chaos column: the bare effects array, or an object with the seed and the sequence beside
// the effects when the reference has either.
l10n::Result<std::string> EncodeChaos(const traffic::ChaosRef& chaos);
l10n::Result<std::string> EncodeChaosEffects(const std::vector<traffic::ChaosEffect>& effects);

struct DecodedChaos {
  std::string seed;
  std::uint64_t sequence = 0;
  std::vector<traffic::ChaosEffect> effects;
};
// Either form. A hang stored without a reason gets the one its times imply.
l10n::Result<DecodedChaos> DecodeChaos(std::string_view text);
l10n::Result<std::vector<traffic::ChaosEffect>> DecodeChaosEffects(std::string_view text);

// The stored start time: UTC, RFC 3339 with up to nine fraction digits, trailing zeros dropped.
std::string FormatStoredTime(base::Time t);

// Stored times do not order as text within one second ("…:09Z" sorts after "…:09.5Z"), so
// comparisons and maxima go through a fixed-width key: the first 19 characters and the fraction
// padded to nine digits. TimeKeySQL gives the expression over a column, TimeKey the same key of
// a stored text.
std::string TimeKeySQL(std::string_view column);
std::string TimeKey(std::string_view stored);

}  // namespace dravo::sqlite
