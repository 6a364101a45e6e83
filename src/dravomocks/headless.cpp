#include "dravomocks/headless.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/mocks/new_session_mocks.h"
#include "app/mocks/session_mocks.h"
#include "app/mocks/stub_answer.h"
#include "app/monitoring_session.h"
#include "app/session.h"
#include "app/subsystems.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/mocks/errors.h"
#include "domain/workspace/workspace.h"
#include "dravomocks/headless_errors.h"
#include "l10n/lang.h"
#include "platform/certs/issuer.h"
#include "platform/network/address.h"
#include "platform/storage/vault/cases.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/manifest.h"
#include "proxy/server.h"

namespace dravo::dravomocks {
namespace {

namespace fs = std::filesystem;
using l10n::Error;

constexpr std::string_view kDefaultListen = "127.0.0.1";

std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size = 1;
    out += base::utf8::Decode(text, pos, size);
    pos += size;
  }
  return out;
}

int EnabledOverrides(const mocks::Case& item) {
  return static_cast<int>(std::count_if(item.overrides.begin(), item.overrides.end(),
                                        [](const mocks::Override& o) { return o.enabled; }));
}

HeadlessCase Summary(const mocks::Case& item) {
  return HeadlessCase{.id = item.id, .name = item.name, .mocks = EnabledOverrides(item)};
}

// What the console program's sessions are built with: the workspace's mocks and cases; every
// other subsystem keeps its stand-in.
std::shared_ptr<const app::Subsystems> ConsoleSubsystems() {
  static const auto made = [] {
    auto subsystems = std::make_shared<app::Subsystems>();
    subsystems->session_mocks = [](const app::SessionMocksDeps& deps) {
      return app::NewSessionMocks(deps);
    };
    return std::shared_ptr<const app::Subsystems>(std::move(subsystems));
  }();
  return made;
}

}  // namespace

void HeadlessJournal::Hit(const std::string& case_id, const std::string& case_name,
                          const std::string& mock_id, const std::string& mock_name, base::Time at) {
  mocked_.fetch_add(1, std::memory_order_relaxed);
  std::string key = case_id;
  key += '\0';
  key += mock_id;
  std::lock_guard lock(mu_);
  auto [it, added] = hits_.try_emplace(std::move(key));
  HeadlessHit& hit = it->second;
  if (added) {
    hit.case_id = case_id;
    hit.case_name = case_name;
    hit.mock_id = mock_id;
    hit.mock_name = mock_name;
  }
  ++hit.count;
  hit.last_at = at;
}

std::vector<HeadlessHit> HeadlessJournal::Snapshot() const {
  std::vector<HeadlessHit> out;
  {
    std::lock_guard lock(mu_);
    out.reserve(hits_.size());
    for (const auto& [key, hit] : hits_) out.push_back(hit);
  }
  std::sort(out.begin(), out.end(), [](const HeadlessHit& a, const HeadlessHit& b) {
    return std::tie(a.case_name, a.mock_name, a.mock_id) <
           std::tie(b.case_name, b.mock_name, b.mock_id);
  });
  return out;
}

l10n::Result<workspace::Workspace> ReadHeadlessWorkspace(std::string_view folder) {
  const std::string_view trimmed = base::TrimSpace(folder);
  if (trimmed.empty())
    return std::unexpected(WorkspaceNotFound(l10n::T("core.headless.error.no-folder")));
  const std::string path = base::CleanPath(trimmed);
  std::error_code ec;
  if (!fs::is_directory(path, ec)) {
    return std::unexpected(
        WorkspaceNotFound(l10n::T("core.headless.error.not-folder", {{"path", path}})));
  }
  auto record = vault::ReadWorkspace(path);
  if (!record) {
    if (record.error().Is(workspace::kNotWorkspace)) {
      return std::unexpected(
          WorkspaceNotFound(l10n::T("core.headless.error.not-workspace", {{"path", path}})));
    }
    return std::unexpected(WorkspaceDamaged(path, record.error()));
  }
  return record;
}

l10n::Result<HeadlessCases> ReadCases(const base::Context& ctx, std::string_view folder) {
  auto record = ReadHeadlessWorkspace(folder);
  if (!record) return std::unexpected(record.error());
  vault::Cases store(vault::Layout(record->directory).Cases());
  auto listing = store.ListWithProblems(ctx);
  if (!listing) return std::unexpected(WorkspaceDamaged(record->directory, listing.error()));
  return HeadlessCases{.workspace = std::move(*record),
                       .cases = std::move(listing->cases),
                       .problems = std::move(listing->problems)};
}

l10n::Result<certs::Authority> LoadHeadlessAuthority(const paths::Layout& layout) {
  return certs::LoadOrCreate(layout.data / "Certificates");
}

std::size_t EditDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> above(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) above[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = above[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above[j] + 1, row[j - 1] + 1, change});
    }
    std::swap(above, row);
  }
  return above[b.size()];
}

std::string ClosestName(const std::vector<std::string>& names, std::string_view typed) {
  const std::string query = base::utf8::ToLower(base::TrimSpace(typed));
  if (query.empty()) return {};
  const std::u32string query_points = CodePoints(query);
  const std::string* best = nullptr;
  std::size_t best_distance = 0;
  for (const std::string& name : names) {
    const std::string lower = base::utf8::ToLower(name);
    if (lower.find(query) != std::string::npos || query.find(lower) != std::string::npos) {
      return name;
    }
    const std::size_t distance = EditDistance(query_points, CodePoints(lower));
    if (best == nullptr || distance < best_distance) {
      best = &name;
      best_distance = distance;
    }
  }
  const std::size_t limit = std::max<std::size_t>(2, query_points.size() / 3);
  if (best != nullptr && best_distance <= limit) return *best;
  return {};
}

Headless::Headless(HeadlessOptions options) : options_(std::move(options)) {}

Headless::~Headless() {
  if (session_) (void)session_->Close();
}

l10n::Result<std::unique_ptr<Headless>> Headless::Open(const base::Context& ctx,
                                                       HeadlessOptions options) {
  if (!options.now) options.now = [] { return base::Now(); };
  if (options.listen_address.empty()) options.listen_address = std::string(kDefaultListen);
  if (!options.subsystems) options.subsystems = ConsoleSubsystems();

  auto record = ReadHeadlessWorkspace(options.directory);
  if (!record) return std::unexpected(record.error());

  std::unique_ptr<Headless> self(new Headless(std::move(options)));
  Headless& h = *self;
  h.space_ = *record;
  auto core = app::MonitoringSession::NewBare(nullptr, *record, h.options_.subsystems);
  h.session_ = app::Session::Build(std::move(core), h.options_.subsystems);
  const logging::Logger logger = h.options_.logger;
  h.session_->Mocks().ReportLiftedStatus([logger](const std::string& path, int status) {
    logger.Warn(
        "mocks: " + l10n::T("platform.vault.status-code-raised-200-mock", {{"status", status}}),
        {{"path", path}});
  });

  if (auto loaded = h.ReloadMocks(ctx); !loaded) return std::unexpected(loaded.error());
  auto case_problems = h.session_->Mocks().ReloadCasesWithProblems(ctx);
  if (!case_problems) {
    return std::unexpected(WorkspaceDamaged(h.space_.directory, case_problems.error()));
  }
  h.ReportProblems(h.session_->Mocks().MockProblems());
  h.ReportProblems(*case_problems);
  h.mocks_off_.store(h.options_.no_mocks);

  // A wrong case name fails before the root authority is touched.
  if (!h.options_.case_name.empty()) {
    auto activated = h.Activate(ctx, h.options_.case_name);
    if (!activated) return std::unexpected(activated.error());
  }

  auto authority = LoadHeadlessAuthority(h.options_.layout);
  if (!authority) {
    return std::unexpected(Error::Wrap(authority.error(), "core.headless.error.root-certificate"));
  }
  auto issuer = certs::Issuer::New(*authority);
  if (!issuer) {
    return std::unexpected(Error::Wrap(issuer.error(), "core.headless.error.root-certificate"));
  }
  h.authority_ = std::move(*authority);
  h.issuer_ = std::move(*issuer);
  return self;
}

l10n::Result<void> Headless::ReloadMocks(const base::Context& ctx) {
  // The mocks store makes its folder when it is missing; a workspace without one has no mocks,
  // and serving it must leave the folder as it is.
  std::error_code ec;
  if (!fs::is_directory(vault::Layout(space_.directory).Mocks(), ec)) return {};
  if (auto loaded = session_->Mocks().ReloadMocks(ctx); !loaded) {
    return std::unexpected(WorkspaceDamaged(space_.directory, loaded.error()));
  }
  return {};
}

void Headless::ReportProblems(const std::vector<mocks::Problem>& problems) {
  for (const mocks::Problem& problem : problems) {
    std::string key = problem.path;
    key += '\0';
    key += problem.message;
    if (!reported_.insert(std::move(key)).second) continue;
    options_.logger.Warn("workspace data warning",
                         {{"path", problem.path}, {"message", problem.message}});
  }
}

l10n::Result<mocks::Case> Headless::Activate(const base::Context& ctx, std::string_view name) {
  std::lock_guard lock(mu_);
  if (base::utf8::Count(base::TrimSpace(name)) > kMaxCaseName) {
    return std::unexpected(mocks::kCaseNameLong);
  }
  vault::Cases store(vault::Layout(space_.directory).Cases());
  auto listing = store.ListWithProblems(ctx);
  if (!listing) return std::unexpected(WorkspaceDamaged(space_.directory, listing.error()));

  std::vector<std::string> names;
  std::vector<const mocks::Case*> matches;
  for (const mocks::Case& item : listing->cases) {
    names.push_back(item.name);
    if (item.name == name) matches.push_back(&item);
  }
  if (matches.empty()) {
    return std::unexpected(CaseNotFound(
        {.name = std::string(name), .closest = ClosestName(names, name), .available = names}));
  }
  if (matches.size() > 1) {
    return std::unexpected(CaseUnusable({.name = std::string(name),
                                         .reason = l10n::T("core.headless.error.ambiguous-case"),
                                         .ambiguous = true}));
  }
  const mocks::Case chosen = *matches.front();
  for (const mocks::Problem& problem : listing->problems) {
    if (!problem.blocking || problem.case_id != chosen.id) continue;
    return std::unexpected(CaseUnusable({.name = std::string(name),
                                         .reason = problem.message + " (" + problem.path + ")",
                                         .ambiguous = false}));
  }
  if (auto loaded = ReloadMocks(ctx); !loaded) return std::unexpected(loaded.error());
  if (auto reloaded = session_->Mocks().ReloadCases(ctx); !reloaded) {
    return std::unexpected(WorkspaceDamaged(space_.directory, reloaded.error()));
  }
  ReportProblems(session_->Mocks().MockProblems());
  ReportProblems(listing->problems);
  session_->Mocks().ApplyActiveCase(chosen.id);
  mocks_off_.store(false);
  return chosen;
}

l10n::Result<HeadlessCase> Headless::SelectCase(const base::Context& ctx, std::string_view name) {
  auto activated = Activate(ctx, name);
  if (!activated) return std::unexpected(activated.error());
  return Summary(*activated);
}

void Headless::ClearCase() {
  std::lock_guard lock(mu_);
  session_->Mocks().ApplyActiveCase({});
  mocks_off_.store(false);
}

void Headless::SetMocks(bool enabled) {
  std::lock_guard lock(mu_);
  session_->Mocks().ApplyActiveCase({});
  mocks_off_.store(!enabled);
}

std::shared_ptr<proxy::Server> Headless::Server() const {
  std::lock_guard lock(server_mu_);
  return server_;
}

l10n::Result<void> Headless::Start(const base::Context&) {
  proxy::Options options;
  options.address = options_.listen_address;
  options.port = options_.proxy_port;
  options.issuer = issuer_;
  options.max_inline_body = kHeadlessInlineBody;
  options.logger = options_.logger;
  options.sink = [this](traffic::Exchange) { journal_.Exchange(); };
  std::shared_ptr<app::Session> session = session_;
  options.intercept = [session](std::string_view host) {
    return session->Capture().Intercepts(host);
  };
  options.respond = [this, session](const proxy::StubRequest& request, proxy::StubAnswer answer) {
    if (mocks_off_.load()) return answer(std::nullopt);
    // The hit counts once, for the answer given, however often the request was resolved.
    auto counted = [this, answer = std::move(answer)](std::optional<proxy::Stub> stub) {
      if (stub) journal_.Hit(stub->set_id, stub->set_name, stub->id, stub->name, options_.now());
      answer(std::move(stub));
    };
    app::AnswerStub(
        [session](const proxy::StubRequest& asked) { return session->Mocks().Resolve(asked); },
        request, std::move(counted));
  };
  if (authority_) options.certificate = authority_->certificate();
  auto server = std::make_shared<proxy::Server>(std::move(options));
  {
    std::lock_guard lock(server_mu_);
    server_ = server;
  }
  auto started = server->Start();
  if (!started) {
    {
      std::lock_guard lock(server_mu_);
      server_.reset();
    }
    std::string address =
        network::JoinHostPort(options_.listen_address, std::to_string(options_.proxy_port));
    if (AddressInUse(started.error())) {
      return std::unexpected(PortBusy(std::move(address), started.error()));
    }
    return std::unexpected(
        Error::Wrap(started.error(), "core.headless.error.start-proxy", {{"address", address}}));
  }
  started_at_.store(options_.now());
  return {};
}

std::string Headless::ProxyAddress() const {
  auto server = Server();
  return server ? server->ListenAddress() : std::string();
}

HeadlessStatus Headless::Status() const {
  HeadlessStatus status;
  status.mocks = MocksEnabled();
  auto server = Server();
  if (server) status.proxy = server->ListenAddress();
  status.total = journal_.Total();
  status.mocked = journal_.Mocked();
  status.warnings = session_->Mocks().MockProblems();
  auto case_problems = session_->Mocks().CaseProblems();
  status.warnings.insert(status.warnings.end(), case_problems.begin(), case_problems.end());
  status.workspace = space_;
  status.started_at = started_at_.load();
  if (server) {
    const proxy::ActivityReport activity = server->Activity();
    status.inflight = activity.in_flight;
    status.idle = activity.in_flight > 0 ? std::chrono::nanoseconds(0)
                                         : std::max(activity.idle, std::chrono::nanoseconds(0));
  }
  if (auto active = session_->Mocks().ActiveCase()) status.active_case = Summary(*active);
  return status;
}

HeadlessReport Headless::Report() const {
  return HeadlessReport{.status = Status(), .hits = journal_.Snapshot()};
}

l10n::Result<void> Headless::Stop(const base::Context& ctx) {
  std::vector<Error> failures;
  if (auto server = Server()) {
    // Requests in progress get what is left of the context's time, and the proxy's own limit
    // without one.
    auto stopped = ctx.deadline() ? server->Stop(*ctx.deadline() - std::chrono::steady_clock::now())
                                  : server->Stop();
    if (!stopped) {
      failures.push_back(Error::Wrap(stopped.error(), "core.headless.error.stop-proxy"));
    }
  }
  if (auto closed = session_->Close(); !closed) failures.push_back(closed.error());
  if (auto joined = l10n::JoinAll(std::move(failures))) return std::unexpected(*joined);
  return {};
}

}  // namespace dravo::dravomocks
