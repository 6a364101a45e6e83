#pragma once

// The fixed failures of an import. Every failure wraps one of them, alone or annotated with a
// detail ("the document is damaged: error on line 3"); callers classify by identity (Is).

#include <cstdint>
#include <string_view>

#include "l10n/error.h"

namespace dravo::importing {

inline constexpr std::size_t kMaxInput = 16u << 20;  // bytes, 16 MiB exactly is accepted
inline constexpr int kMaxDepth = 512;
inline constexpr std::int64_t kMaxNodes = 4'000'000;
inline constexpr std::size_t kMaxRequests = 2000;

extern const l10n::Error kTooLarge;
extern const l10n::Error kEmpty;
extern const l10n::Error kMalformed;
extern const l10n::Error kTooComplex;
extern const l10n::Error kUnrecognized;
extern const l10n::Error kUnsupported;
extern const l10n::Error kNoRequests;
extern const l10n::Error kTooManyRequests;
// The reference part of a broken "$ref" (never returned to the caller of an import).
extern const l10n::Error kPointer;

// `fixed` annotated with the detail message of `key`.
l10n::Error Detailed(const l10n::Error& fixed, std::string_view key, const l10n::Args& args = {});

// 1 plus the line feeds before `offset` (limited to the text).
std::int64_t LineAt(std::string_view text, std::int64_t offset);

}  // namespace dravo::importing
