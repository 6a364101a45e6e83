#pragma once

// One workspace opened for serving its mocks without a window: a session with no exchange store
// (no database, no folder lock, no watcher, nothing recorded), its mocks and cases loaded, an
// active case chosen by exact name, the local root authority, and the intercepting proxy
// answering intercepted hosts from the mocks. Requests and mock hits are counted in memory only.
//
// Calling order: Open → Start → any of Status, Report, SelectCase, ClearCase, SetMocks from
// several threads at once → Stop. The proxy's threads call the responder and the sink meanwhile;
// the responder takes no lock of this object.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "domain/mocks/cases.h"
#include "domain/mocks/problem.h"
#include "domain/workspace/workspace.h"
#include "l10n/error.h"
#include "platform/certs/authority.h"
#include "platform/logging/logging.h"
#include "platform/paths/paths.h"

namespace dravo::app {
class Session;
struct Subsystems;
}  // namespace dravo::app
namespace dravo::certs {
class Issuer;
}  // namespace dravo::certs
namespace dravo::proxy {
class Server;
}  // namespace dravo::proxy

namespace dravo::dravomocks {

inline constexpr std::size_t kMaxCaseName = 128;
inline constexpr std::int64_t kHeadlessInlineBody = 16384;

struct HeadlessOptions {
  std::string directory;  // blanks around it are ignored
  paths::Layout layout;
  std::string case_name;  // empty: no case
  bool no_mocks = false;
  std::string listen_address;  // empty: 127.0.0.1
  int proxy_port = 0;
  logging::Logger logger;
  std::function<base::Time()> now;  // empty: the system clock
  // The session's subsystems; empty: those of the console program.
  std::shared_ptr<const app::Subsystems> subsystems;
};

struct HeadlessHit {
  std::string case_id;  // empty when the mock's own answer served
  std::string case_name;
  std::string mock_id;
  std::string mock_name;
  std::int64_t count = 0;
  base::Time last_at{};
};

struct HeadlessCase {
  std::string id;
  std::string name;
  int mocks = 0;  // overrides switched on
};

struct HeadlessStatus {
  workspace::Workspace workspace;
  std::optional<HeadlessCase> active_case;
  bool mocks = false;
  std::string proxy;  // empty while no proxy exists
  base::Time started_at{};
  std::int64_t total = 0;
  std::int64_t mocked = 0;
  std::int64_t inflight = 0;
  std::chrono::nanoseconds idle{0};
  std::vector<mocks::Problem> warnings;  // mock problems, then case problems
};

struct HeadlessReport {
  HeadlessStatus status;
  std::vector<HeadlessHit> hits;
};

// Requests answered and the mocks that answered them; lives as long as the workspace.
class HeadlessJournal {
 public:
  void Exchange() { total_.fetch_add(1, std::memory_order_relaxed); }
  void Hit(const std::string& case_id, const std::string& case_name, const std::string& mock_id,
           const std::string& mock_name, base::Time at);
  // By case name, then mock name, then mock identifier, byte by byte.
  std::vector<HeadlessHit> Snapshot() const;
  std::int64_t Total() const { return total_.load(std::memory_order_relaxed); }
  std::int64_t Mocked() const { return mocked_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> total_{0};
  std::atomic<std::int64_t> mocked_{0};
  mutable std::mutex mu_;
  std::map<std::string, HeadlessHit> hits_;
};

// The workspace record of a folder, or the not-found and damaged errors.
l10n::Result<workspace::Workspace> ReadHeadlessWorkspace(std::string_view folder);

struct HeadlessCases {
  workspace::Workspace workspace;
  std::vector<mocks::Case> cases;
  std::vector<mocks::Problem> problems;
};
// Lists a workspace's cases without a session, a lock or a log.
l10n::Result<HeadlessCases> ReadCases(const base::Context& ctx, std::string_view folder);

// The local root in the per-user "Certificates" folder, created or renewed when needed.
l10n::Result<certs::Authority> LoadHeadlessAuthority(const paths::Layout& layout);

// The suggestion for a mistyped case name; empty when none is close.
std::string ClosestName(const std::vector<std::string>& names, std::string_view typed);
std::size_t EditDistance(const std::u32string& a, const std::u32string& b);

class Headless {
 public:
  static l10n::Result<std::unique_ptr<Headless>> Open(const base::Context& ctx,
                                                      HeadlessOptions options);
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;
  ~Headless();

  l10n::Result<HeadlessCase> SelectCase(const base::Context& ctx, std::string_view name);
  // No case, mocks on.
  void ClearCase();
  // No case, mocks on or off.
  void SetMocks(bool enabled);
  bool MocksEnabled() const { return !mocks_off_.load(); }
  const certs::Authority& Certificate() const { return *authority_; }
  const workspace::Workspace& Workspace() const { return space_; }

  l10n::Result<void> Start(const base::Context& ctx);
  std::string ProxyAddress() const;
  HeadlessStatus Status() const;
  HeadlessReport Report() const;
  // Stops the proxy, letting requests in progress finish until the context's deadline, and
  // closes the workspace session.
  l10n::Result<void> Stop(const base::Context& ctx);

 private:
  explicit Headless(HeadlessOptions options);

  l10n::Result<mocks::Case> Activate(const base::Context& ctx, std::string_view name);
  l10n::Result<void> ReloadMocks(const base::Context& ctx);
  void ReportProblems(const std::vector<mocks::Problem>& problems);
  std::shared_ptr<proxy::Server> Server() const;

  HeadlessOptions options_;
  std::shared_ptr<app::Session> session_;
  workspace::Workspace space_;
  std::optional<certs::Authority> authority_;
  std::shared_ptr<certs::Issuer> issuer_;
  HeadlessJournal journal_;
  mutable std::mutex server_mu_;
  std::shared_ptr<proxy::Server> server_;
  std::atomic<base::Time> started_at_{base::Time{}};
  std::atomic<bool> mocks_off_{false};
  std::set<std::string> reported_;  // while opening and under mu_
  std::mutex mu_;                   // case activation, clearing and the mocks switch
};

}  // namespace dravo::dravomocks
