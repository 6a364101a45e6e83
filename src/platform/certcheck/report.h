#pragma once

// The certificate report: the outcome of one run of a certificate check, which is also the
// stored snapshot format. Every text is final when the report is built, in the language that was
// current then; texts that come from servers are plain text, escaped by whoever shows them.

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "domain/certcheck/tone.h"
#include "domain/traffic/term.h"
#include "platform/certcheck/input.h"
#include "platform/certcheck/verify.h"

namespace dravo::certcheck {

struct Metric {
  std::string value;
  std::string label;
  Tone tone;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("value", &Metric::value), Member("label", &Metric::label),
                      Member("tone", &Metric::tone)};
  }
  friend bool operator==(const Metric&, const Metric&) = default;
};

struct Finding {
  std::string range;
  std::string text;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("range", &Finding::range), Member("text", &Finding::text)};
  }
  friend bool operator==(const Finding&, const Finding&) = default;
};

struct Summary {
  Tone tone;
  std::string text;  // empty when there are findings
  std::vector<Finding> findings;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("tone", &Summary::tone), Member("text", &Summary::text),
                      Member("findings", &Summary::findings)};
  }
  friend bool operator==(const Summary&, const Summary&) = default;
};

struct RangeColumn {
  Platform platform;
  std::string title;   // "Android 7.0–7.1"
  std::string detail;  // "API 24–25"; empty for iOS

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("platform", &RangeColumn::platform),
                      Member("title", &RangeColumn::title), Member("detail", &RangeColumn::detail)};
  }
  friend bool operator==(const RangeColumn&, const RangeColumn&) = default;
};

struct Cell {
  std::string text;
  Tone tone{kToneNeutral};
  std::string hint;
  Reason reason;  // on a "bad" verdict cell of the server table

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("text", &Cell::text), Member("tone", &Cell::tone),
                      Member("hint", &Cell::hint, kOmitEmpty),
                      Member("reason", &Cell::reason, kOmitEmpty)};
  }
  friend bool operator==(const Cell&, const Cell&) = default;
};

struct ServerRow {
  std::string host;  // the display form
  std::string purpose;
  bool reachable = false;
  std::string root;  // the path key
  Cell expiry;
  std::optional<base::Time> expires;  // absent when not reachable
  std::vector<Cell> cells;            // one per column
  Cell failure;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("host", &ServerRow::host),
                      Member("purpose", &ServerRow::purpose),
                      Member("reachable", &ServerRow::reachable),
                      Member("root", &ServerRow::root),
                      Member("expiry", &ServerRow::expiry),
                      Member("expires", &ServerRow::expires, kOmitEmpty),
                      Member("cells", &ServerRow::cells),
                      Member("failure", &ServerRow::failure)};
  }
  friend bool operator==(const ServerRow&, const ServerRow&) = default;
};

struct ServerTable {
  std::vector<RangeColumn> columns;
  std::vector<ServerRow> rows;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("columns", &ServerTable::columns), Member("rows", &ServerTable::rows)};
  }
  friend bool operator==(const ServerTable&, const ServerTable&) = default;
};

struct Header {
  std::string name;
  std::string detail;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("name", &Header::name), Member("detail", &Header::detail)};
  }
  friend bool operator==(const Header&, const Header&) = default;
};

struct VersionRow {
  std::string version;
  std::string api;  // empty when the version has no API level
  std::vector<Cell> presence;
  std::vector<Cell> chains;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("version", &VersionRow::version), Member("api", &VersionRow::api),
                      Member("presence", &VersionRow::presence),
                      Member("chains", &VersionRow::chains)};
  }
  friend bool operator==(const VersionRow&, const VersionRow&) = default;
};

struct Note {
  std::string text;
  Tone tone{kToneNeutral};

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("text", &Note::text), Member("tone", &Note::tone)};
  }
  friend bool operator==(const Note&, const Note&) = default;
};

struct RootTable {
  Platform platform;
  std::string title;
  std::string intro;
  Note verdict;
  bool show_api = false;
  std::vector<Header> roots;
  std::vector<Header> chains;
  std::vector<VersionRow> rows;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("platform", &RootTable::platform), Member("title", &RootTable::title),
        Member("intro", &RootTable::intro),       Member("verdict", &RootTable::verdict),
        Member("showApi", &RootTable::show_api),  Member("roots", &RootTable::roots),
        Member("chains", &RootTable::chains),     Member("rows", &RootTable::rows)};
  }
  friend bool operator==(const RootTable&, const RootTable&) = default;
};

struct ChainLink {
  int depth = 0;
  std::string name;
  Cell until;
  bool served = false;
  Note note;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("depth", &ChainLink::depth), Member("name", &ChainLink::name),
                      Member("until", &ChainLink::until), Member("served", &ChainLink::served),
                      Member("note", &ChainLink::note)};
  }
  friend bool operator==(const ChainLink&, const ChainLink&) = default;
};

// One distinct list of certificates as servers sent it (`Chain` names the certificate list).
struct ReportChain {
  std::vector<std::string> hosts;
  std::vector<ChainLink> links;
  std::vector<Note> notes;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("hosts", &ReportChain::hosts), Member("links", &ReportChain::links),
                      Member("notes", &ReportChain::notes)};
  }
  friend bool operator==(const ReportChain&, const ReportChain&) = default;
};

struct Advice {
  std::string title;
  std::string text;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("title", &Advice::title), Member("text", &Advice::text)};
  }
  friend bool operator==(const Advice&, const Advice&) = default;
};

struct MethodItem {
  std::string text;
  std::string label;
  std::string url;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("text", &MethodItem::text), Member("label", &MethodItem::label),
                      Member("url", &MethodItem::url)};
  }
  friend bool operator==(const MethodItem&, const MethodItem&) = default;
};

struct Source {
  std::string label;
  std::string roots;
  std::string url;
  std::string fetched;
  Note stale;
  std::string hint;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("label", &Source::label), Member("roots", &Source::roots),
                      Member("url", &Source::url),     Member("fetched", &Source::fetched),
                      Member("stale", &Source::stale), Member("hint", &Source::hint, kOmitEmpty)};
  }
  friend bool operator==(const Source&, const Source&) = default;
};

struct Method {
  std::vector<MethodItem> items;
  std::vector<Source> sources;
  std::vector<std::string> missing;
  std::vector<std::string> limits;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("items", &Method::items), Member("sources", &Method::sources),
                      Member("missing", &Method::missing), Member("limits", &Method::limits)};
  }
  friend bool operator==(const Method&, const Method&) = default;
};

struct Report {
  int version = kReportVersion;
  std::string title;
  std::string description;
  base::Time generated_at;
  std::string generated;
  Tone tone;
  std::string headline;
  std::vector<Metric> metrics;
  Summary summary;
  ServerTable servers;
  std::vector<RootTable> platforms;
  std::vector<ReportChain> chains;
  std::vector<Advice> advice;
  Method method;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("version", &Report::version),         Member("title", &Report::title),
        Member("description", &Report::description), Member("generatedAt", &Report::generated_at),
        Member("generated", &Report::generated),     Member("tone", &Report::tone),
        Member("headline", &Report::headline),       Member("metrics", &Report::metrics),
        Member("summary", &Report::summary),         Member("servers", &Report::servers),
        Member("platforms", &Report::platforms),     Member("chains", &Report::chains),
        Member("advice", &Report::advice),           Member("method", &Report::method)};
  }
  friend bool operator==(const Report&, const Report&) = default;
};

// The report of one run. Reads no file, network or clock; never fails.
Report Build(Input input);

// One line per distinct error text: the compacted labels of its stores, " — " and the text.
std::vector<std::string> GroupFailures(const std::vector<StoreFailure>& failures);
// "Android 7.0, 8.0, iOS 15, 16" of "Android 7.0", "Android 8.0", "iOS 15", "iOS 16".
std::string CompactLabels(const std::vector<std::string>& labels);

// The stored form: compact, or indented by two spaces with a final line feed.
std::string EncodeReport(const Report& report, bool indented = false);
// The report of a stored text; none for malformed text or a report of another version.
std::optional<Report> DecodeReport(std::string_view text);

}  // namespace dravo::certcheck
