#pragma once

// What a certificate report and its stored snapshot share: the report version and the tones
// in which its coloured elements read.

#include <string_view>

#include "domain/traffic/term.h"

namespace dravo::certcheck {

inline constexpr int kReportVersion = 3;

// How a coloured element of the report reads.
using Tone = traffic::Term<struct ToneTag>;
inline constexpr std::string_view kToneOK = "ok";
inline constexpr std::string_view kToneWarn = "warn";
inline constexpr std::string_view kToneBad = "bad";
inline constexpr std::string_view kToneNeutral = "neutral";
inline constexpr std::string_view kToneMuted = "muted";

}  // namespace dravo::certcheck
