// Response-model changes in reports: which new model appeared when, which servers followed and
// which kept answering with another one.

#include <algorithm>

#include "domain/uptime/report_builder.h"

namespace dravo::uptime {
namespace {

// A dropped beat loses its exchange id here, so an empty id is how TrackShape and Previous
// recognise a beat without a kept exchange.
BeatRef RefOf(const Beat& beat) {
  return BeatRef{.at = beat.at,
                 .server = beat.server,
                 .status_code = beat.status_code,
                 .total = beat.timing.total,
                 .exchange_id = beat.dropped ? std::string() : beat.exchange_id};
}

template <class Map, class Key>
std::int64_t CountOf(const Map& map, const Key& key) {
  auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

}  // namespace

std::int64_t ReportBuilder::ShapeTrack::Others(const std::string& server,
                                               std::uint64_t print) const {
  // Beats of the server so far that carried any other model: all of its beats minus those with
  // this one.
  return CountOf(totals, server) - CountOf(pairs, ServerPrint{server, print});
}

// The last beat before a change with another model, preferring one whose exchange was kept.
std::optional<BeatRef> ReportBuilder::ShapeTrack::Previous(std::uint64_t print) const {
  // The latest beat wins if it has both another model and an exchange, then the latest one with an
  // exchange, then the latest without. Nothing is returned when both remembered beats carry
  // `print`.
  if (last && last_print != print && !last->exchange_id.empty()) return last;
  if (kept && kept_print != print) return kept;
  if (last && last_print != print) return last;
  return std::nullopt;
}

void ReportBuilder::TrackShape(MonitorAcc& acc, const Beat& beat) {
  ShapeTrack& track = acc.shapes;
  const std::uint64_t p = beat.print;
  const std::string& s = beat.server;
  // A model has one event per monitor. The map holds an index into shapes_, which stays valid when
  // the vector grows, unlike a pointer.
  if (auto found = track.events.find(p); found != track.events.end()) {
    ShapeEvent& event = shapes_[found->second];
    const bool known = std::any_of(event.servers.begin(), event.servers.end(),
                                   [&](const ShapeServer& e) { return e.server == s; });
    if (!known) event.servers.push_back({s, beat.at, track.Others(s, p)});
    if (beat.shape.Accepted() && beat.shape.accepted_at > event.accepted_at) {
      event.accepted_at = beat.shape.accepted_at;
    }
  } else if (beat.shape.Changed()) {
    ShapeEvent event{.monitor_id = beat.monitor_id,
                     .at = beat.at,
                     .print = p,
                     .total = beat.shape.total,
                     .paths = beat.shape.paths,
                     .accepted_at = beat.shape.accepted_at,
                     .servers = {{s, beat.at, track.Others(s, p)}},
                     .after = 0,
                     .others = {},
                     .first_after = RefOf(beat),
                     .last_before = track.Previous(p)};
    // The index is taken before the push, so it is that of the new event. snapshots_ grows in step
    // with shapes_, and FinishShapes pairs them by index.
    track.events.emplace(p, shapes_.size());
    shapes_.push_back(std::move(event));
    std::map<std::string, std::int64_t> snapshot;
    for (const auto& [server, n] : track.totals) snapshot.emplace(server, track.Others(server, p));
    snapshots_.push_back(std::move(snapshot));
  }
  // Updated only after the event is built: Previous must still see the beat before this one, not
  // this one itself.
  ++track.totals[s];
  ++track.prints[p];
  ++track.pairs[ServerPrint{s, p}];
  track.last = RefOf(beat);
  track.last_print = p;
  if (!track.last->exchange_id.empty()) {
    track.kept = track.last;
    track.kept_print = p;
  }
}

void ReportBuilder::FinishShapes(Report& report) {
  for (std::size_t i = 0; i < shapes_.size(); ++i) {
    ShapeEvent& event = shapes_[i];
    auto row = index_.find(event.monitor_id);
    if (row == index_.end()) continue;
    MonitorAcc& acc = monitors_[row->second];
    // Counts the model's beats over the whole period, including any that came before the event
    // began.
    event.after = CountOf(acc.shapes.prints, event.print);
    ++acc.report.shapes;
    if (!event.Accepted()) ++acc.report.shapes_open;
    for (const auto& [server, total] : acc.shapes.totals) {
      const bool follows = std::any_of(event.servers.begin(), event.servers.end(),
                                       [&](const ShapeServer& e) { return e.server == server; });
      if (follows) continue;
      // The snapshot removes what the server had answered before the change: with 4 beats of the
      // old model, 1 of them earlier, 4 - 1 = 3 remain. A server silent since then gives 0 and is
      // not listed.
      const std::int64_t n =
          acc.shapes.Others(server, event.print) - CountOf(snapshots_[i], server);
      if (n > 0) event.others.push_back({server, n, 0});
    }
    // totals is ordered by server text, so others already is.
  }
  // Sorting has to wait until the loop is done, as it breaks the pairing with snapshots_. Open
  // events come first, then the earlier ones; ties keep the order of creation.
  std::stable_sort(shapes_.begin(), shapes_.end(), [](const ShapeEvent& a, const ShapeEvent& b) {
    if (a.Accepted() != b.Accepted()) return !a.Accepted();
    return a.at < b.at;
  });
  report.shapes = std::move(shapes_);
}

}  // namespace dravo::uptime
