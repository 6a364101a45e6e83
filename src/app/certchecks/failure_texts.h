#pragma once

// Short localised texts for failures of single hosts and single root stores, which a certificate
// check reports inside its report instead of failing as a whole. All rest on one classification
// of network errors by their typed causes, never by their texts.

#include <chrono>
#include <string>
#include <string_view>

#include "l10n/error.h"

namespace dravo::app {

// The classes in the order in which they are tested; the first that holds decides.
enum class FailureClass {
  kCanceled,
  kProxy,
  kDns,
  kRefused,
  kReset,
  kNoRoute,
  kNotTls,
  kTlsAlert,
  kCertificate,
  kTimeout,
  kOther,
};

FailureClass ClassifyFailure(const l10n::Error& error);

struct HostFailureText {
  std::string message;
  std::string hint;  // may be empty
};
// `limit` is the probe's time limit; the time-out text names its whole seconds.
HostFailureText HostFailure(const l10n::Error& error, std::chrono::milliseconds limit);

struct StoreFailureText {
  std::string message;
  bool copy_used = false;  // a saved copy of the store stands in after such a failure
};
StoreFailureText StoreFailure(const l10n::Error& error);
// For a store that could not be loaded at all: says so when a saved copy would have stood in.
std::string MissingStore(const l10n::Error& error);

// The first character in lower case for use after a colon; "DNS…" and "TLS…" keep theirs, and
// an empty text or one starting with invalid UTF-8 comes back unchanged.
std::string LowerFirst(std::string_view text);

}  // namespace dravo::app
