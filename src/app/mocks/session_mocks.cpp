#include <future>
#include <shared_mutex>

#include "app/mocks/mock_bodies.h"
#include "app/mocks/new_session_mocks.h"
#include "domain/mocks/errors.h"
#include "platform/storage/vault/cases.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/mock_servers.h"
#include "platform/storage/vault/mocks.h"

namespace dravo::app {
namespace {

using Rules = std::vector<mocks::Rule>;
using Servers = std::vector<mocks::Server>;

class LiveSessionMocks final : public SessionMocks {
 public:
  explicit LiveSessionMocks(const SessionMocksDeps& deps)
      : local_(deps.local),
        logger_(deps.logger),
        mocks_(vault::Layout(deps.directory).Mocks()),
        cases_(vault::Layout(deps.directory).Cases()),
        servers_(vault::Layout(deps.directory).MockServers()),
        rules_(std::make_shared<const Rules>()),
        servers_list_(std::make_shared<const Servers>()) {}

  l10n::Result<void> ReloadMocks(const base::Context& ctx) override {
    auto listing = mocks_.ListWithProblems(ctx);
    if (!listing) return std::unexpected(listing.error());
    auto rules = std::make_shared<const Rules>(std::move(listing->rules));
    std::unique_lock lock(mu_);
    rules_ = std::move(rules);
    mock_problems_ = std::move(listing->problems);
    return {};
  }

  l10n::Result<void> ReloadCases(const base::Context& ctx) override {
    auto problems = ReloadCasesWithProblems(ctx);
    if (!problems) return std::unexpected(problems.error());
    return {};
  }

  l10n::Result<std::vector<mocks::Problem>> ReloadCasesWithProblems(
      const base::Context& ctx) override {
    auto listing = cases_.ListWithProblems(ctx);
    if (!listing) return std::unexpected(listing.error());
    {
      std::unique_lock lock(mu_);
      cases_list_ = std::move(listing->cases);
      case_problems_ = listing->problems;
      RebuildOverlayLocked();
    }
    for (const auto& problem : listing->problems) {
      logger_.Warn("cases: " + problem.message, {{"path", problem.path}});
    }
    return std::move(listing->problems);
  }

  void RestoreActiveCase() override {
    if (!local_.Attached()) return;
    auto read = local_.Read();
    if (read.error) return;
    std::unique_lock lock(mu_);
    active_ = read.state.active_case;
    RebuildOverlayLocked();
  }

  l10n::Result<void> ReloadMockServers(const base::Context& ctx) override {
    auto listing = servers_.ListWithProblems(ctx);
    if (!listing) return std::unexpected(listing.error());
    std::unique_lock lock(mu_);
    servers_list_ = std::make_shared<const Servers>(std::move(listing->servers));
    server_problems_ = std::move(listing->problems);
    return {};
  }

  std::optional<proxy::Stub> Resolve(const proxy::StubRequest& request) override {
    std::shared_ptr<const Rules> rules;
    std::shared_ptr<const mocks::Overlay> overlay;
    {
      std::shared_lock lock(mu_);
      rules = rules_;
      overlay = overlay_;
    }
    if (rules->empty()) return std::nullopt;
    mocks::Resolution answer = mocks::Resolve(overlay.get(), *rules, MockRequestOf(request));
    if (!answer.Found()) return std::nullopt;
    proxy::Stub stub;
    stub.id = answer.rule.id;
    stub.name = answer.rule.name;
    if (answer.layer == mocks::kLayerCase) {
      stub.set_id = answer.case_id;
      stub.set_name = answer.case_name;
    }
    stub.status = answer.rule.response.status;
    stub.headers = ResponseStubHeaders(answer.rule.response);
    stub.open = mockbodies::OpenStubBody(answer.rule.response.body_file);
    stub.delay = std::chrono::milliseconds(answer.rule.response.delay_ms);
    return stub;
  }

  bool MayResolve() const override {
    std::shared_lock lock(mu_);
    return !rules_->empty();
  }

  void RepairCopies(vault::CopyRepair::Trusted trusted, vault::CopyRepair::Report report) override {
    mocks_.RepairCopiesWhen(trusted, report);
    cases_.RepairCopiesWhen(trusted, report);
    servers_.RepairCopiesWhen(std::move(trusted), std::move(report));
  }

  void ReportLiftedStatus(std::function<void(const std::string&, int)> report) override {
    auto lifted = [report = std::move(report)](const std::filesystem::path& path, int status) {
      report(path.string(), status);
    };
    mocks_.ReportLiftedStatus(lifted);
    servers_.ReportLiftedStatus(lifted);
  }

  std::vector<mocks::Rule> MockRules() const override {
    std::shared_lock lock(mu_);
    return *rules_;
  }
  std::vector<mocks::Problem> MockProblems() const override {
    std::shared_lock lock(mu_);
    return mock_problems_;
  }
  std::vector<mocks::Case> CaseList() const override {
    std::shared_lock lock(mu_);
    return cases_list_;
  }
  std::vector<mocks::Problem> CaseProblems() const override {
    std::shared_lock lock(mu_);
    return case_problems_;
  }
  std::vector<mocks::Server> MockServerDefinitions() const override {
    std::shared_lock lock(mu_);
    return *servers_list_;
  }
  std::vector<mocks::Problem> MockServerProblems() const override {
    std::shared_lock lock(mu_);
    return server_problems_;
  }
  std::optional<mocks::Server> MockServer(const mocks::ServerID& id) const override {
    if (auto server = SharedMockServer(id)) return *server;
    return std::nullopt;
  }
  std::shared_ptr<const mocks::Server> SharedMockServer(const mocks::ServerID& id) const override {
    std::shared_ptr<const Servers> servers;
    {
      std::shared_lock lock(mu_);
      servers = servers_list_;
    }
    for (const auto& server : *servers) {
      if (server.id == id) return std::shared_ptr<const mocks::Server>(servers, &server);
    }
    return nullptr;
  }

  std::optional<mocks::Case> ActiveCase() const override {
    std::shared_lock lock(mu_);
    if (!overlay_) return std::nullopt;
    return overlay_->active();
  }
  mocks::CaseID ActiveCaseID() const override {
    std::shared_lock lock(mu_);
    return active_;
  }
  l10n::Result<void> KnownCase(const mocks::CaseID& id) const override {
    if (id.empty()) return {};
    std::shared_lock lock(mu_);
    for (const auto& c : cases_list_) {
      if (c.id == id) return {};
    }
    return std::unexpected(mocks::kCaseNotFound);
  }

  l10n::Result<void> SetActiveCase(const mocks::CaseID& id) override {
    if (auto known = KnownCase(id); !known) return known;
    // The file first: a failed write leaves memory as it was.
    if (local_.Attached()) {
      auto written = local_.Update([&id](machine::State& state) { state.active_case = id; });
      if (!written) return std::unexpected(written.error());
    }
    ApplyActiveCase(id);
    return {};
  }

  void ApplyActiveCase(const mocks::CaseID& id) override {
    std::unique_lock lock(mu_);
    active_ = id;
    RebuildOverlayLocked();
  }

  Removed RemoveMocks(const base::Context& ctx, const std::vector<mocks::ID>& ids) override {
    Removed out;
    std::vector<l10n::Error> errors;
    for (const auto& id : ids) {
      if (auto deleted = mocks_.Delete(ctx, id);
          !deleted && !deleted.error().Is(mocks::kMockNotFound)) {
        errors.push_back(deleted.error());
        break;
      }
      out.removed.push_back(id);
      if (auto dropped = cases_.DropOverrides(ctx, id); !dropped) {
        errors.push_back(dropped.error());
        break;
      }
    }
    if (auto reloaded = ReloadMocks(ctx); !reloaded) errors.push_back(reloaded.error());
    if (auto reloaded = ReloadCasesWithProblems(ctx); !reloaded) {
      errors.push_back(reloaded.error());
    }
    if (auto joined = l10n::JoinAll(std::move(errors))) out.outcome = std::unexpected(*joined);
    return out;
  }

  std::map<std::string, machine::LocalMockServer> LocalMockServers() const override {
    if (!local_.Attached()) return {};
    auto read = local_.Read();
    if (read.error) return {};
    return std::move(read.state.mock_servers);
  }

  vault::Mocks* MockStore() override { return &mocks_; }
  vault::MockServers* MockServerStore() override { return &servers_; }
  vault::Cases* CaseStore() override { return &cases_; }

  l10n::Result<void> UpdateLocalMockServer(
      const mocks::ServerID& id,
      const std::function<bool(machine::LocalMockServer&)>& edit) override {
    if (!local_.Attached()) return {};
    auto written = local_.Update([&](machine::State& state) {
      machine::LocalMockServer entry;
      if (auto it = state.mock_servers.find(id); it != state.mock_servers.end()) entry = it->second;
      if (edit(entry)) {
        state.mock_servers[id] = std::move(entry);
      } else {
        state.mock_servers.erase(id);
      }
    });
    if (!written) return std::unexpected(written.error());
    return {};
  }

 private:
  // A new index each time: answers under way keep the one they took.
  void RebuildOverlayLocked() {
    overlay_.reset();
    if (active_.empty()) return;
    for (const auto& c : cases_list_) {
      if (c.id == active_) {
        overlay_ = std::make_shared<const mocks::Overlay>(mocks::NewOverlay(c));
        return;
      }
    }
  }

  machine::Workspace local_;
  logging::Logger logger_;
  vault::Mocks mocks_;
  vault::Cases cases_;
  vault::MockServers servers_;

  mutable std::shared_mutex mu_;
  std::shared_ptr<const Rules> rules_;
  std::vector<mocks::Problem> mock_problems_;
  std::vector<mocks::Case> cases_list_;
  std::vector<mocks::Problem> case_problems_;
  mocks::CaseID active_;
  std::shared_ptr<const mocks::Overlay> overlay_;
  std::shared_ptr<const Servers> servers_list_;
  std::vector<mocks::Problem> server_problems_;
};

}  // namespace

std::unique_ptr<SessionMocks> NewSessionMocks(const SessionMocksDeps& deps) {
  return std::make_unique<LiveSessionMocks>(deps);
}

std::vector<proxy::StubHeader> ResponseStubHeaders(const mocks::Response& response) {
  std::vector<proxy::StubHeader> out;
  for (auto& header : mockbodies::ResponseHeaders(response)) {
    out.push_back({std::move(header.name), std::move(header.value)});
  }
  return out;
}

mocks::Request MockRequestOf(const proxy::StubRequest& request) {
  mocks::Request out;
  out.method = request.method;
  out.host = request.host;
  out.path = request.path;
  out.query = request.query;
  out.content_type = request.content_type;
  if (request.body) {
    out.body = [ask = request.body]() -> std::string {
      auto given = std::make_shared<std::promise<std::string>>();
      auto body = given->get_future();
      ask([given](std::optional<std::string> bytes) { given->set_value(bytes.value_or("")); });
      return body.get();
    };
  }
  return out;
}

}  // namespace dravo::app
