#pragma once

// A certificate check as the user keeps it: a named list of hosts, the lowest Android and iOS
// versions to judge their chains against, how early expiry is reported, and an optional
// schedule. Readers normalise a set before use; writers normalise and then validate it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "domain/certcheck/host.h"
#include "domain/certcheck/schedule.h"
#include "domain/traffic/term.h"
#include "l10n/error.h"

namespace dravo::certcheck {

using SetID = traffic::Term<struct SetIDTag>;

inline constexpr std::size_t kMaxHosts = 100;
inline constexpr std::size_t kMaxNameLength = 120;  // code points
inline constexpr int kDefaultExpiryWarnDays = 90;
inline constexpr int kMaxExpiryWarnDays = 365;

struct Set {
  SetID id;
  std::string name;
  std::string description;
  std::vector<Host> hosts;
  int min_android_api = 0;  // 0: Android is not checked
  std::string min_ios;      // empty: iOS is not checked
  int expiry_warn_days = 0;
  std::optional<Schedule> schedule;  // none: runs only by hand

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("id", &Set::id),
                      Member("name", &Set::name),
                      Member("description", &Set::description, kOmitEmpty),
                      Member("hosts", &Set::hosts),
                      Member("minAndroidApi", &Set::min_android_api),
                      Member("minIos", &Set::min_ios),
                      Member("expiryWarnDays", &Set::expiry_warn_days),
                      Member("schedule", &Set::schedule, kOmitEmpty)};
  }
  friend bool operator==(const Set&, const Set&) = default;
};

// Texts trimmed, numbers in range, the schedule normalised, hosts normalised with empty ones
// and later duplicates of an address dropped. Never fails.
Set Normalize(Set set);
// The first problem of a normalised set: its name, its platforms, its schedule, the number of
// hosts, then each host in order (HostError around the host's error).
l10n::Result<void> Validate(const Set& set);
// Validate without the platform choice: a stored set may lack one (it cannot run until it has
// one), so a file carried from another workspace is held to this.
l10n::Result<void> ValidateCarried(const Set& set);

// kFolderNameEmpty or kFolderNameLong.
l10n::Result<void> ValidateFolderName(std::string_view name);

using NodeKind = traffic::Term<struct NodeKindTag>;
inline constexpr std::string_view kNodeFolder = "folder";
inline constexpr std::string_view kNodeSet = "set";

// One node of the tree of folders and sets; never written to a file. A folder's id is "folder:"
// and its path, its path is relative to the sets' root; a set's path is its folder's.
struct Node {
  std::string id;
  NodeKind kind;
  std::string name;
  std::string path;
  int hosts = 0;
  std::optional<Schedule> schedule;
  std::vector<Node> children;

  friend bool operator==(const Node&, const Node&) = default;
};

}  // namespace dravo::certcheck
