#pragma once

// Cases: named sets of overrides laid over the workspace's mock rules, and the resolution of a
// request through the active case.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/mocks/fields.h"
#include "domain/mocks/rule.h"
#include "l10n/error.h"

namespace dravo::mocks {

// Replaces the answer of one root rule within a case, and may switch it on or off there.
struct Override {
  ID mock_id;
  bool enabled = true;          // a file without "enabled" reads as enabled
  int status = 0;               // 200 to 599; 0 becomes 200 in Normalize
  std::vector<Header> headers;  // the complete replacement list
  std::string body_file;        // in the case folder; empty means an empty body

  // Status 0 made 200, header names trimmed and nameless headers dropped.
  Override Normalize() const;
  // The status alone.
  l10n::Result<void> Validate() const;
  // The rule enabled, answering with this override's status, headers and body file; identity,
  // match and delay stay the rule's. `enabled` is not looked at here.
  Rule Apply(const Rule& rule) const;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("mockId", &Override::mock_id), Member("enabled", &Override::enabled),
                      Member("status", &Override::status), Member("headers", &Override::headers),
                      Member("bodyFile", &Override::body_file, base::json::kOmitEmpty)};
  }
  friend bool operator==(const Override&, const Override&) = default;
};

struct Case {
  CaseID id;
  std::string name;  // 1 to 128 code points after trimming; unique ignoring case
  std::vector<mocks::Override> overrides;  // kept in files of their own, not written here

  // The name trimmed.
  Case Normalize() const;
  // The name alone; overrides are not looked at.
  l10n::Result<void> Validate() const;
  // The first override of the mock.
  std::optional<mocks::Override> Override(const ID& mock_id) const;

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("id", &Case::id), base::json::Member("name", &Case::name)};
  }
  friend bool operator==(const Case&, const Case&) = default;
};

// A case with the trimmed name and no overrides.
Case NewCase(CaseID id, std::string_view name);
// An enabled override answering as the rule does now.
Override OverrideOf(const Rule& rule);

// Whether a case other than `leave_out` has the name, both trimmed and lower-cased.
bool CaseNameTaken(const std::vector<Case>& cases, std::string_view name,
                   const CaseID& leave_out = {});
// "Copy of {name}" in the current language followed by `suffix` (" 2"); the same text names
// copies of every kind. The name is cut at its end so that the whole stays within the
// 128 code points a name may have.
std::string CopyName(std::string_view name, std::string_view suffix = {});
// CopyName of the trimmed name, or the first of it followed by " 2", " 3"… that no case has.
std::string CaseCopyName(const std::vector<Case>& cases, std::string_view name);

// The active case read for resolution. Made whole and never changed, so any number of request
// threads may share one.
class Overlay {
 public:
  explicit Overlay(Case active);

  const Case& active() const { return active_; }
  // The case's first override of the mock when it is enabled.
  const mocks::Override* EnabledOverride(const ID& mock_id) const;

 private:
  Case active_;
  std::map<ID, mocks::Override> by_mock_id_;
};

Overlay NewOverlay(Case active);

struct Resolution {
  Rule rule;          // as it answers
  std::string layer;  // "case", "root", or empty when nothing answers
  CaseID case_id;     // with the "case" layer
  std::string case_name;

  bool Found() const { return !layer.empty(); }
};

inline constexpr std::string_view kLayerCase = "case";
inline constexpr std::string_view kLayerRoot = "root";

// Selects as Select does among the enabled rules and those the active case enables, then
// applies the case's override to the winner. `overlay` is null when no case is active.
Resolution Resolve(const Overlay* overlay, const std::vector<Rule>& rules, const Request& request);

}  // namespace dravo::mocks
