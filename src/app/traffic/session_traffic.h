#pragma once

// The recorded traffic of one open workspace as the user works on it: bookmarks, comparison and
// its report, the previous call of an endpoint, deletion and clearing, body previews and sweeps,
// stream messages, storage and retention. The session builds it around its storage core and
// recorder and hands it out whole.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "app/traffic/bodies.h"
#include "app/traffic/listeners.h"
#include "app/traffic/traffic_retention.h"
#include "app/traffic/traffic_storage.h"
#include "base/context.h"
#include "base/time.h"
#include "domain/contract/response_diff.h"
#include "domain/diff/diff.h"
#include "domain/traffic/repository.h"
#include "l10n/error.h"
#include "platform/logging/logging.h"

namespace dravo::app {

class RecordedTraffic;
class TrafficMonitor;

// Bytes of a response body a comparison reads.
inline constexpr std::int64_t kMaxComparedBody = std::int64_t{5} << 20;

// Two recorded exchanges and how their responses differ.
struct ExchangeComparison {
  traffic::Detail a;
  traffic::Detail b;
  diff::Result result;  // rows linked to the structure's changes when it is set
  std::optional<contract::ResponseDiff> structure;  // only for two JSON bodies that parse
};

// The comparison page of two exchanges and the endpoint template its file is named after.
struct ComparisonReportFile {
  std::string endpoint_template;  // of the first exchange's path
  std::string html;
};

struct SessionTrafficDeps {
  const RecordedTraffic& recorded;
  // The recorder; null in a session that was only built.
  TrafficMonitor* monitor = nullptr;
  // Whether an exchange is held at a breakpoint; may be empty.
  std::function<bool(const traffic::ID&)> paused;
  // The program named on comparison pages.
  std::string_view product;
  std::string_view version;
};

class SessionTraffic {
 public:
  explicit SessionTraffic(SessionTrafficDeps deps);
  SessionTraffic(const SessionTraffic&) = delete;
  SessionTraffic& operator=(const SessionTraffic&) = delete;
  ~SessionTraffic();

  // The recorder; null in a session that was only built.
  TrafficMonitor* Recorder() const { return monitor_; }
  // Saves stream messages at once; false without error for an exchange deleted in this session.
  l10n::Result<bool> SaveMessages(const base::Context& ctx, const traffic::ID& exchange,
                                  const std::vector<traffic::Message>& messages);
  // Records that the user deleted these exchanges while the session is open.
  void MarkErased(const std::vector<traffic::ID>& ids);
  // Sets the bookmark colour of the exchanges of any origin; an empty colour clears it.
  l10n::Result<void> BookmarkExchanges(const base::Context& ctx,
                                       const std::vector<traffic::ID>& ids,
                                       const traffic::Bookmark& bookmark);
  // Compares the responses of two exchanges; `values` also counts scalar values that changed.
  l10n::Result<ExchangeComparison> CompareExchanges(const base::Context& ctx, const traffic::ID& a,
                                                    const traffic::ID& b, bool values) const;
  // The comparison as a self-contained page; `hide_values` leaves out bodies and values, and
  // the `secrets` (the workspace's) are masked in every recorded text it shows.
  l10n::Result<ComparisonReportFile> ComparisonReport(
      const base::Context& ctx, const traffic::ID& a, const traffic::ID& b, bool values,
      bool hide_values, base::Time now, const std::vector<std::string>& secrets) const;
  // The newest earlier exchange of the same endpoint, method and status that the server itself
  // answered; none for an exchange without a response.
  l10n::Result<std::optional<traffic::Summary>> PreviousExchange(const base::Context& ctx,
                                                                 const traffic::ID& id) const;
  // Deletes the exchanges of the origin with their body files; none is deleted while one of
  // them is held at a breakpoint.
  l10n::Result<void> DeleteExchanges(const base::Context& ctx, const std::vector<traffic::ID>& ids,
                                     const traffic::Origin& origin);

  BodyPreview Preview(const BodySource& source, std::int64_t limit) const;
  // Deletes every exchange of the origin and then their body files.
  l10n::Result<void> ClearTraffic(const base::Context& ctx, const traffic::Origin& origin);
  // Removes body files no stored exchange refers to and that were not written just now. Gives
  // the time at which the unreferenced files it spared for their youth will be old enough.
  std::optional<base::Time> SweepBodies(const base::Context& ctx, const logging::Logger& logger);

  // The storage the recorded traffic takes.
  l10n::Result<TrafficStorage> Storage(const base::Context& ctx) const;
  // One retention pass; passes never overlap.
  RetentionOutcome EnforceRetention(const base::Context& ctx, const RetentionPolicy& policy);
  // Builds the retention worker of the workspace `workspace`; the caller runs it.
  TrafficRetention& StartRetention(std::string workspace, logging::Logger logger,
                                   std::function<RetentionPolicy()> policy, PruneListener pruned);
  // Asks the retention worker for a pass soon.
  void ApplyRetention();

 private:
  l10n::Result<diff::Side> CompareSide(const base::Context& ctx,
                                       const traffic::Detail& exchange) const;

  const RecordedTraffic& recorded_;
  TrafficMonitor* monitor_;
  std::function<bool(const traffic::ID&)> paused_;
  std::string_view product_;
  std::string_view version_;

  mutable std::shared_mutex erasing_;
  std::set<traffic::ID> erased_;

  std::unique_ptr<TrafficRetention> retention_worker_;
  std::mutex retention_;
};

}  // namespace dravo::app
