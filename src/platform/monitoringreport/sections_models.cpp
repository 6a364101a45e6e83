/*
 * Builds the section on changes of response models: one table row and one detail block for each
 * change, plus the list of monitors whose model is not tracked. ShapesOf walks the events and
 * hands each to ShapeDetailOf, which looks up the stored bodies before and after the change, takes
 * example values from them and shows both as cards. A body that was not kept travels as a null
 * pointer, and Example and CardOf each have an answer for it. Values from bodies pass through the
 * input's mask on their way into the view.
 */
#include "platform/monitoringreport/sections_models.h"

#include <fmt/ranges.h>

#include "base/quote.h"
#include "domain/apiclient/secrets.h"
#include "platform/monitoringreport/sections.h"

namespace dravo::monitoringreport {
namespace {

constexpr std::string_view kKey = "platform.monitoringreport.";

std::string Key(std::string_view name) { return std::string(kKey) + std::string(name); }

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  return fmt::to_string(fmt::join(parts, separator));
}

std::string ServerNames(const std::vector<std::string>& servers) {
  std::vector<std::string> names;
  names.reserve(servers.size());
  for (const auto& server : servers) names.push_back(ServerName(server));
  return Joined(names, ", ");
}

// A body counts only when it was kept; a reference without an exchange has none.
const Body* BodyOf(const Input& input, const uptime::BeatRef* ref) {
  if (ref == nullptr || ref->exchange_id.empty()) return nullptr;
  auto it = input.bodies.find(ref->exchange_id);
  if (it == input.bodies.end() || !it->second.saved) return nullptr;
  // Points into input.bodies, so it is good only while the input lives and the entry stays in the
  // map.
  return &it->second;
}

std::string Untracked(const Formatter& f, const uptime::Report& report) {
  std::vector<std::string> names;
  for (const auto& m : report.monitors) {
    // A monitor without checks in the period is left out, tracked or not. With 5, 0 and 1 checks
    // on three untracked monitors, two are named.
    if (m.tally.checks > 0 && !m.models) names.push_back(m.monitor.name);
  }
  if (names.empty()) return {};
  return f.T(Key("shapes-untracked-list"),
             {{"count", names.size()}, {"names", Joined(names, ", ")}});
}

}  // namespace

ShapesView ShapesOf(const MonitorIndex& index, const Formatter& f, const Input& input) {
  const uptime::Report& report = input.report;
  ShapesView view;
  // Set before the early return, so the untracked monitors are told even when no model changed.
  view.untracked = Untracked(f, report);
  if (report.shapes.empty()) return view;
  view.count = f.Count(static_cast<std::int64_t>(report.shapes.size()));
  view.rows.reserve(report.shapes.size());
  view.details.reserve(report.shapes.size());
  for (const auto& event : report.shapes) {
    // A monitor missing from the report still gets its row, with name and request blank.
    const uptime::ReportMonitor& monitor = index[event.monitor_id];
    std::vector<std::string> names;
    for (const auto& server : event.servers) {
      // Nameless servers are dropped from the text only; their responses still count in Before().
      if (!server.server.empty()) names.push_back(server.server);
    }
    ShapeRow row;
    row.time = f.Stamp(event.at);
    row.name = monitor.name;
    row.request = RequestLine(monitor);
    row.servers = Servers(f, names);
    row.changes = f.Count(event.total);
    row.before = f.Count(event.Before());
    row.after = f.Count(event.after);
    row.open = !event.Accepted();
    row.accepted = row.open ? f.T(Key("not-accepted")) : f.Minute(event.accepted_at);
    view.rows.push_back(std::move(row));
    // Pushed together with the row, so rows[i] and details[i] describe the same change.
    view.details.push_back(ShapeDetailOf(names, input, event, monitor, f));
  }
  return view;
}

ShapeDetail ShapeDetailOf(const std::vector<std::string>& servers, const Input& input,
                          const uptime::ShapeEvent& event, const uptime::ReportMonitor& monitor,
                          const Formatter& f) {
  const std::string names = ServerNames(servers);
  ShapeDetail detail;
  // The request line is passed in the second list as ready markup, which is why its code element
  // reaches the title intact.
  detail.title = f.Rich(Key("shape-title"),
                        {{"when", f.Stamp(event.at)}, {"servers", names}, {"count", event.total}},
                        {{"endpoint", htmlreport::Code(RequestLine(monitor))}});

  // Whole sentences are gathered and joined by a space, so the optional ones below leave no gap
  // when absent.
  std::vector<std::string> intro = {
      f.T(Key("shape-after"), {{"count", event.after}, {"servers", names}})};
  for (const auto& other : event.others) {
    intro.push_back(
        f.T(Key("shape-others"), {{"server", ServerName(other.server)}, {"count", other.checks}}));
  }
  if (event.Accepted()) {
    intro.push_back(f.T(Key("shape-accepted"), {{"date", f.Minute(event.accepted_at)}}));
  }
  detail.intro = Joined(intro, " ");

  // Null when no response came before the change; BodyOf accepts that and the "before" examples
  // stay empty.
  const uptime::BeatRef* last_before = event.last_before ? &*event.last_before : nullptr;
  const Body* before = BodyOf(input, last_before);
  const Body* after = BodyOf(input, &event.first_after);
  detail.fields.reserve(event.paths.size());
  for (const auto& path : event.paths) {
    detail.fields.push_back({path.path, TypeList(f, path.was), TypeList(f, path.now),
                             Example(before, path.path, input.mask),
                             Example(after, path.path, input.mask)});
  }
  auto listed = static_cast<std::int64_t>(event.paths.size());
  // The event may count more changes than it lists paths: 7 in total with 5 listed gives "2 more".
  // At or below the listed number the text stays empty.
  if (event.total > listed) {
    detail.more = f.T(Key("shape-more"), {{"count", event.total - listed}});
  }
  if (last_before != nullptr) {
    detail.cards.push_back(CardOf(f.T(Key("last-before")), before, input.mask, *last_before, f));
  }
  // Added even when the body is missing, so a change has at least this card.
  detail.cards.push_back(CardOf(f.T(Key("first-after")), after, input.mask, event.first_after, f));
  return detail;
}

std::string TypeList(const Formatter& f, const std::vector<std::string>& types) {
  if (types.empty()) return f.T(Key("absent"));
  std::vector<std::string> names;
  names.reserve(types.size());
  for (const auto& type : types) {
    // "json" is a string that holds JSON.
    names.push_back(type == "json" ? f.T("domain.contract.type-json") : type);
  }
  return Joined(names, " | ");
}

std::string Example(const Body* body, std::string_view path, const Mask& mask) {
  if (body == nullptr) return {};
  // The key is what follows the last separator: "data.items[].price" gives "price", a path without
  // separators is its own key, and "data.items[]" gives an empty key, which matches a marked line
  // that has none.
  std::size_t cut = path.find_last_of(".]~");
  std::string_view key = cut == std::string_view::npos ? path : path.substr(cut + 1);
  // Excerpt lines keep a member's name as a JSON string, quotes included.
  const std::string quoted = base::Quote(key);
  for (const auto& line : body->excerpt.lines) {
    if (line.marked && (line.key == quoted || line.key == key)) {
      // The key goes along because the mask hides by field name as well as by value.
      return mask.Value(line.key, line.value);
    }
  }
  return {};
}

ExchangeCard CardOf(std::string title, const Body* body, const Mask& mask,
                    const uptime::BeatRef& ref, const Formatter& f) {
  ExchangeCard card;
  card.title = std::move(title);
  std::vector<std::string> meta = {f.Stamp(ref.at)};
  if (!ref.server.empty()) meta.push_back(ServerName(ref.server));
  if (ref.status_code > 0) meta.push_back(std::to_string(ref.status_code));
  // Whole microseconds first, as the history stores them.
  double ms = static_cast<double>(ref.total.count() / 1000) / 1000;
  // Both divisions matter: 12 499 999 ns is cut to 12 499 µs, then becomes 12.499 ms and shows as
  // 12.
  meta.push_back(f.T(Key("ms"), {{"value", Ms(f, ms)}}));
  card.meta = Joined(meta, " \u00b7 ");
  // Time, server, status and duration do not need the body, so the card keeps them and explains
  // the absence in a note.
  if (body == nullptr) {
    card.note = f.T(Key("body-missing"));
    return card;
  }
  card.lines = f.Shared().ExcerptLines(body->excerpt);
  for (auto& line : card.lines) {
    // A gap line only tells how many lines were skipped and holds no value to mask.
    if (!line.gap.empty()) continue;
    // Lines with a class are masked by key and value, so a token field is hidden even when its
    // text is not a listed secret; the rest only have the listed secrets replaced.
    line.value = line.class_name.empty() ? apiclient::MaskSecrets(line.value, mask.SecretList())
                                         : mask.Value(line.key, line.value);
  }
  return card;
}

}  // namespace dravo::monitoringreport
