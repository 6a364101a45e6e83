#pragma once

// Accepting drifts into a contract's baseline and taking them back, which undos are refused and
// why, the current mark of an exchange after such a step, and the display groups of an event.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/contract/contract.h"
#include "l10n/error.h"

namespace dravo::contract {

// Why an undo is refused; the spellings reach the front end.
using UndoBlock = std::string;
inline constexpr std::string_view kUndoAllowed = "";
inline constexpr std::string_view kBlockNotAccepted = "not-accepted";
inline constexpr std::string_view kBlockOpenEvent = "open-event";
inline constexpr std::string_view kBlockLater = "later";
inline constexpr std::string_view kBlockWholeEvent = "whole-event";

// The fixed error of a reason; none for the empty one.
std::optional<l10n::Error> UndoError(std::string_view block);

struct Changed {
  std::vector<BaselineField> fields;
  // The paths of the fields that changed.
  std::vector<std::string> paths;
};

// The fields with the drift accepted (at most one field appended), its own path first. A drift
// that adds a parent or opens embedded JSON brings back the descendants seen under it.
Changed AcceptChange(std::vector<BaselineField> fields, const Drift& drift);
// The fields with the drift taken back (no field appended), changed paths in field order.
// Descendants that the drift brought in become seen-but-not-accepted again.
Changed RevertChange(std::vector<BaselineField> fields, const Drift& drift);

// The drifts accepted together with the event as a whole; none for an open event.
std::vector<Drift> LastAccepted(const Event& event);
// Why undoing the whole event is refused, among all events of its contract.
UndoBlock EventUndoBlock(const Event& event, const std::vector<Event>& events);
// Why undoing one of its drifts is refused.
UndoBlock DriftUndoBlock(const Event& event, const std::vector<Event>& events, const Drift& drift);
// The current mark of an exchange from the mark it was first found with.
ExchangeMark Remark(const Event& event, const ExchangeMark& found);
// Drifts not yet accepted.
int OpenDrifts(const Event& event);

// Drifts of one event shown together: by kind, and for "type" by the type sets too.
struct Group {
  ChangeKind kind;
  // Only for "type"; empty otherwise.
  Types was;
  Types now;
  std::vector<Drift> drifts;

  friend bool operator==(const Group&, const Group&) = default;
};

// "missing", "null", "type", "added", then other kinds; larger groups first within a kind,
// then by the type sets as numbers. Drifts by id, unstored ones last.
std::vector<Group> Groups(const Event& event);

}  // namespace dravo::contract
