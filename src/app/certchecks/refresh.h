#pragma once

// Renewing every root store of the catalogues at once, and its result: the stores that were not
// renewed, with the saved copy that stays in use where there is one, grouped for display.

#include <cstdint>
#include <string>
#include <vector>

#include "app/certchecks/progress.h"
#include "base/context.h"
#include "base/time.h"
#include "l10n/error.h"

// Declared only: the hook of the certificate checks includes this header for the record.
namespace dravo::logging {
class Logger;
}  // namespace dravo::logging

namespace dravo::app {

class RootSource;
struct StoreLoad;

extern const l10n::Error kStoresBusy;

struct StoreRefreshFailure {
  std::string label;     // "Android 14", "iOS 17.4" or the open list's name
  std::string err;       // the user-facing reason
  base::Time cached_at;  // the saved copy still in use; zero when none could be used

  friend bool operator==(const StoreRefreshFailure&, const StoreRefreshFailure&) = default;
};

// Failures that share one reason and one copy date.
struct StoreRefreshGroup {
  std::vector<std::string> labels;
  std::string text;
  base::Time cached_at;  // of the first member
};

struct StoresRefresh {
  std::int64_t total = 0;
  bool canceled = false;  // then no failures
  // Android not loaded, Android on saved copies, the same for iOS, then the open list.
  std::vector<StoreRefreshFailure> failures;

  // Downloaded afresh; a store on its saved copy does not count.
  std::int64_t Loaded() const;
  // Every failure has a saved copy in use (true without failures).
  bool Cached() const;
  // In order of first member; copy dates are local days in the current language.
  std::vector<StoreRefreshGroup> Groups() const;
};

// The failures of one platform's load: the stores not loaded, then those on their saved copy.
std::vector<StoreRefreshFailure> NotRefreshed(const StoreLoad& load);

// Downloads every Android and iOS version of the catalogues and the open list through `roots`
// (a source with its refresh flag set), reporting each finished store on `tracker`, whose record
// must already count them all. Ends the tracker as done or canceled.
StoresRefresh RefreshAll(const base::Context& ctx, RootSource& roots, CertTracker& tracker,
                         const logging::Logger& logger);

// The record a refresh starts with: no workspace and no set, every store still to come.
CertCheckProgress RefreshStart();

}  // namespace dravo::app
