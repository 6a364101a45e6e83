#pragma once

// One run of a command line as the commands see it (internal).

#include <span>
#include <string>

#include "base/context.h"
#include "dravomocks/cli.h"
#include "dravomocks/flags.h"
#include "l10n/error.h"

namespace dravo::dravomocks {

// The help request: the usage text went to standard output and the run ends with 0.
extern const l10n::Error kHelpRequested;

struct Invocation {
  Streams streams;
  LayoutFunc layout;

  l10n::Result<void> Out(std::string_view text) const { return streams.out(text); }
  void Err(std::string_view text) const { (void)streams.err(text); }

  // Parses a command's options; the arguments left over are an error.
  l10n::Result<void> Parse(FlagSet& flags, std::span<const std::string> args) const;

  l10n::Result<void> Serve(const base::Context& ctx, std::span<const std::string> args) const;
  l10n::Result<void> Certificate(std::span<const std::string> args) const;
  l10n::Result<void> Cases(const base::Context& ctx, std::span<const std::string> args) const;
};

// "invalid arguments: " and the detail, recognisable by identity.
l10n::Error InvalidArguments(std::string detail);

}  // namespace dravo::dravomocks
