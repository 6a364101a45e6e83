/*
 * Builds the parts of the document that explain its figures: the list of method notes and the
 * block about the attached CSV. Wording comes from phrase keys under one prefix, and the formatter
 * fills in numbers, units and code fragments. MethodOf sums up the monitors' settings through
 * Spread, while RawOf describes the file with Megabytes and a fixed column table. Nothing here
 * keeps state or changes the report.
 */
#include <algorithm>
#include <array>
#include <chrono>

#include "l10n/lang.h"
#include "platform/monitoringreport/document.h"
#include "platform/monitoringreport/sections_models.h"

namespace dravo::monitoringreport {
namespace {

constexpr std::string_view kKey = "platform.monitoringreport.";

std::string Key(std::string_view name) { return std::string(kKey) + std::string(name); }

// The notes state their own figures; they match the grades and instability of the monitoring
// model but are part of the text, not settings read from it.
constexpr double kNormalFrom = 0.999;
constexpr double kFairFrom = 0.99;
constexpr double kUnstableShare = 0.05;
constexpr std::chrono::minutes kChainRunLimit{5};

// Sizes count in steps of 1024, in the same signed 64-bit type as the byte counts they are
// compared with.
constexpr std::int64_t kKiB = 1024;
constexpr std::int64_t kMiB = kKiB * 1024;
constexpr std::int64_t kGiB = kMiB * 1024;

// The CSV's columns as the legend names them; two rows stand for several columns.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kColumns = {{
    {"time", "raw-time"},
    {"monitor", "raw-monitor"},
    {"method, url", "raw-request"},
    {"server", "raw-server"},
    {"status", "raw-status"},
    {"code", "raw-code"},
    {"cause", "raw-cause"},
    {"total_ms", "raw-total"},
    {"dns_ms, connect_ms, tls_ms, ttfb_ms", "raw-phases"},
    {"shape", "raw-shape"},
    {"exchange", "raw-exchange"},
    {"chain_step", "raw-chain-step"},
}};

std::string Plain(std::int64_t n) { return std::to_string(n); }

// Every note opens with its bold lead word.
Html Note(const Formatter& f, std::string_view name, const l10n::Args& args = {},
          htmlreport::Codes codes = {}) {
  // The codes are taken by value, so adding the two tags leaves the caller's map alone. The tags
  // are constants and go in as raw markup; values such as a file name go through Code instead.
  codes.emplace("b", Html::Trusted("<b>"));
  codes.emplace("eb", Html::Trusted("</b>"));
  return f.Rich(Key(name), args, codes);
}

}  // namespace

// Gives one number when all values are equal and a range otherwise. In a range only the upper end
// goes through `number`, so {30, 60, 30} with a unit reads as a bare 30 and then 60 with its unit.
// An empty list gives number(0).
std::string Spread(const Formatter& f, const std::function<std::string(std::int64_t)>& number,
                   const std::vector<std::int64_t>& values) {
  std::int64_t low = 0;
  std::int64_t high = 0;
  if (!values.empty()) {
    // minmax_element returns iterators, which may be dereferenced only because the list is not
    // empty.
    auto [min, max] = std::minmax_element(values.begin(), values.end());
    low = *min;
    high = *max;
  }
  if (low == high) return number(low);
  return f.T(Key("range"), {{"low", Plain(low)}, {"high", number(high)}});
}

// The order of the pushes is the order of the notes in the document. A report without monitors
// still gets its notes, with zero for interval and retries.
std::vector<Html> MethodOf(const CSVFile& csv, const uptime::Report& report, const Formatter& f) {
  std::vector<std::int64_t> intervals;
  std::vector<std::int64_t> retries;
  bool chains = false;
  for (const auto& m : report.monitors) {
    intervals.push_back(m.monitor.interval_seconds);
    retries.push_back(m.monitor.retries);
    chains = chains || m.monitor.chain.has_value();
  }
  auto seconds = [&](std::int64_t n) { return f.T(Key("seconds-unit"), {{"count", Plain(n)}}); };

  std::vector<Html> items;
  items.push_back(
      Note(f, "method-check",
           {{"interval", Spread(f, seconds, intervals)}, {"retries", Spread(f, Plain, retries)}}));
  items.push_back(Note(f, "method-failure"));
  // The first share needs its one decimal: 0.999 rounded to a whole percent would read as 100,
  // while 0.99 is exactly 99.
  items.push_back(
      Note(f, "method-availability",
           {{"normal", Percent(f, kNormalFrom, 1)}, {"fair", Percent(f, kFairFrom, 0)}}));
  items.push_back(Note(f, "method-latency"));
  items.push_back(Note(f, "method-incident",
                       {{"groups", report.incidents.size()}, {"count", report.incident_count}}));
  items.push_back(Note(f, "method-unstable", {{"share", Percent(f, kUnstableShare, 0)}}));
  // These code fragments are fixed samples, the same in every report.
  items.push_back(Note(f, "method-shape", {},
                       {{"null", htmlreport::Code("null")},
                        {"whole", htmlreport::Code("2490")},
                        {"other", htmlreport::Code("2491")}}));
  items.push_back(Note(f, "method-server"));
  items.push_back(Note(f, WithFile("method-time", csv), {{"zone", f.Shared().ZoneName()}}));
  // The words are taken from the shared list, so the note follows any change to it.
  items.push_back(
      Note(f, WithFile("method-hidden", csv), {},
           {{"words", htmlreport::CodeList({kSensitiveWords.begin(), kSensitiveWords.end()})}}));
  // One monitor with a chain is enough to add this note, and it comes last.
  if (chains) {
    items.push_back(Note(f, "method-chain", {{"limit", Duration(f, kChainRunLimit, false)}}));
  }
  return items;
}

// Without a file name the view is returned untouched, before `shown` is set, so the other fields
// count only when `shown` is true.
RawView RawOf(const Formatter& f, const CSVFile& csv) {
  RawView view;
  if (csv.name.empty()) return view;
  view.shown = true;
  view.file = f.Rich(Key("raw-file"), {}, {{"file", htmlreport::Code(csv.name)}});
  view.size = f.T(Key("raw-size"), {{"rows", csv.rows}, {"size", Megabytes(f, csv.bytes)}});
  view.sha256 = csv.sha256;
  // The name goes in bare, as the user would type it beside the file.
  view.verify =
      f.Rich(Key("raw-verify"), {},
             {{"unix", htmlreport::Code("shasum -a 256 " + csv.name)},
              {"windows", htmlreport::Code("certutil -hashfile " + csv.name + " SHA256")}});
  view.columns.reserve(kColumns.size());
  for (const auto& [name, meaning] : kColumns) {
    view.columns.push_back({std::string(name), f.T(Key(meaning))});
  }
  return view;
}

// Picks the unit by size: below 1 MiB whole kilobytes, from 1 GiB gigabytes with one decimal, and
// megabytes with one decimal between them. For example, 1572864 bytes give 1.5 in megabytes.
std::string Megabytes(const Formatter& f, std::int64_t bytes) {
  const std::string lang = f.Language();
  auto over = [&](std::int64_t unit) {
    return static_cast<double>(bytes) / static_cast<double>(unit);
  };
  if (bytes >= kGiB) return f.T(Key("size-gb"), {{"value", l10n::Decimal(lang, 1, over(kGiB))}});
  if (bytes < kMiB) {
    // `over` captures `bytes` by reference, so raising it here changes what the next line prints:
    // 200 bytes, or none, read as 1 KB and not as 0.
    bytes = std::max(bytes, kKiB);
    return f.T(Key("size-kb"), {{"value", l10n::Decimal(lang, 0, over(kKiB))}});
  }
  return f.T(Key("size-mb"), {{"value", l10n::Decimal(lang, 1, over(kMiB))}});
}

}  // namespace dravo::monitoringreport
