#pragma once

// The records the certificate-set operations give besides the set entries: the tree of sets with
// their last results, a report as a page, and the platform versions a set may choose.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "domain/certcheck/schedule.h"
#include "domain/certcheck/set.h"
#include "domain/certcheck/snapshot.h"

namespace dravo::app {

// Why a set runs next when it does; empty: at its schedule's time.
inline constexpr std::string_view kNextRunCatchUp = "catch-up";  // a run missed while closed
inline constexpr std::string_view kNextRunRetryOffline = "retry-offline";  // a run found no network

// When a set runs next and why.
struct CertNextRun {
  base::Time at;  // zero when none is planned
  std::string reason;

  friend bool operator==(const CertNextRun&, const CertNextRun&) = default;
};

// A folder ("folder:" and its path as id) or a set of the open workspace's tree.
struct CertSetNode {
  std::string id;
  certcheck::NodeKind kind;
  std::string name;
  std::string path;  // a folder's own path; a set's folder
  int hosts = 0;
  std::optional<certcheck::Schedule> schedule;
  base::Time next_run_at;                       // zero when none is planned and for folders
  std::string next_run_reason;                  // of CertNextRun
  std::optional<certcheck::Snapshot> snapshot;  // headline only; none for folders
  bool running = false;
  std::vector<CertSetNode> children;

  friend bool operator==(const CertSetNode&, const CertSetNode&) = default;
};

struct CertReportFile {
  std::string set_name;  // the set's current name
  base::Time checked_at;
  std::string html;
};

struct PlatformVersion {
  std::string name;  // "7.0", "12L", "15.1"
  int api = 0;       // 0 for iOS
  std::string label;

  friend bool operator==(const PlatformVersion&, const PlatformVersion&) = default;
};

struct CertCatalog {
  std::vector<PlatformVersion> android;
  std::vector<PlatformVersion> ios;
};

}  // namespace dravo::app
