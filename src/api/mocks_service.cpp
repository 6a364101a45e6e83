#include "api/mocks_service.h"

#include <algorithm>

#include "api/file_grants.h"
#include "api/methods.h"
#include "api/shell.h"
#include "app/mocks/mock_bodies.h"
#include "app/mocks/session_mocks.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "domain/mocks/cases.h"
#include "domain/mocks/errors.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/mocks.h"

namespace dravo::api {
namespace {

std::vector<MockDTO> ToMockDTOs(const std::vector<mocks::Rule>& rules) {
  std::vector<MockDTO> out;
  out.reserve(rules.size());
  for (const auto& rule : rules) out.push_back(ToMockDTO(rule));
  return out;
}

}  // namespace

MocksService::MocksService(const app::Runtime& runtime, Shell& shell)
    : MocksService(runtime, shell, FileGrants::Shared()) {}

MocksService::MocksService(const app::Runtime& runtime, Shell& shell, const FileGrants& grants)
    : runtime_(runtime), shell_(shell), grants_(grants) {}

l10n::Result<MocksService::Open> MocksService::Workspace() const {
  auto session = runtime_.Session();
  if (!session) return std::unexpected(session.error());
  vault::Mocks* store = (*session)->Mocks().MockStore();
  // A session whose mocks are not loaded has nothing to edit.
  if (store == nullptr) return std::unexpected(app::kNoWorkspace);
  return Open{std::move(*session), store};
}

l10n::Result<MockDTO> MocksService::Store(const base::Context& ctx, const Open& open,
                                          const mocks::Rule& rule,
                                          const vault::BodyChange& change) const {
  auto saved = open.store->Save(ctx, rule, change);
  if (!saved) return std::unexpected(saved.error());
  if (auto reloaded = open.session->Mocks().ReloadMocks(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  return ToMockDTO(*saved);
}

l10n::Result<std::string> MocksService::BodyPath(const Open& open, const std::string& id) const {
  for (const auto& rule : open.session->Mocks().MockRules()) {
    if (rule.id == id) return rule.response.body_file;
  }
  return std::unexpected(mocks::kMockNotFound);
}

l10n::Result<std::string> MocksService::ServiceName(const base::Context&) const {
  return std::string(kServiceName);
}

l10n::Result<std::vector<MockDTO>> MocksService::List(const base::Context& ctx) const {
  auto open = Workspace();
  if (!open) {
    if (open.error().Is(app::kNoWorkspace)) return std::vector<MockDTO>{};
    return std::unexpected(open.error());
  }
  if (auto reloaded = open->session->Mocks().ReloadMocks(ctx); !reloaded) {
    return std::unexpected(reloaded.error());
  }
  return ToMockDTOs(open->session->Mocks().MockRules());
}

l10n::Result<std::vector<FileProblemDTO>> MocksService::Problems(const base::Context&) const {
  auto session = runtime_.Session();
  if (!session) {
    if (session.error().Is(app::kNoWorkspace)) return std::vector<FileProblemDTO>{};
    return std::unexpected(session.error());
  }
  const std::filesystem::path folder = (*session)->Workspace().directory;
  auto& loaded = (*session)->Mocks();
  auto out = AppendFileProblemDTOs({}, folder, "mocks", ToVaultProblems(loaded.MockProblems()));
  return AppendFileProblemDTOs(std::move(out), folder, "cases",
                               ToVaultProblems(loaded.CaseProblems()));
}

l10n::Result<MockDTO> MocksService::New(const base::Context&) const {
  MockDTO out =
      ToMockDTO(mocks::New(traffic::NewID().String(), l10n::T("api.mocks-service.default-name")));
  out.body = MockBodyDTO{};
  out.body.text = "{}";
  return out;
}

l10n::Result<MockDTO> MocksService::Save(const base::Context& ctx, const MockDTO& mock) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  mocks::Rule rule = FromMockDTO(mock);
  if (rule.id.empty()) rule.id = traffic::NewID().String();
  auto change = BodyChangeFrom(mock.body, grants_);
  if (!change) return std::unexpected(change.error());
  return Store(ctx, *open, rule, *change);
}

l10n::Result<MockDTO> MocksService::SetEnabled(const base::Context& ctx, const std::string& id,
                                               bool enabled) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  auto rule = open->store->Get(ctx, id);
  if (!rule) return std::unexpected(rule.error());
  rule->enabled = enabled;
  return Store(ctx, *open, *rule, {});
}

l10n::Result<std::vector<MockDTO>> MocksService::SetEnabledMany(const base::Context& ctx,
                                                                const std::vector<std::string>& ids,
                                                                bool enabled) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  auto handled = app::SetMocksEnabled(ctx, *open->session, *open->store, ids, enabled);
  // The bridge carries a result or an error; the front end reloads the list after an error.
  if (!handled.outcome) return std::unexpected(handled.outcome.error());
  return ToMockDTOs(handled.rules);
}

l10n::Result<MockDTO> MocksService::Duplicate(const base::Context& ctx,
                                              const std::string& id) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  auto rule = open->store->Get(ctx, id);
  if (!rule) return std::unexpected(rule.error());
  mocks::Rule copy = *rule;
  copy.id = traffic::NewID().String();
  copy.name = mocks::CopyName(rule->name);
  copy.enabled = false;
  copy.response.body_file.clear();
  vault::BodyChange change =
      rule->response.body_file.empty() ? NoBodyChange() : vault::CopyBody(rule->response.body_file);
  return Store(ctx, *open, copy, change);
}

l10n::Result<void> MocksService::Delete(const base::Context& ctx, const std::string& id) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  // Removal counts a mock that is already gone as removed; naming an unknown one is an error.
  if (auto known = open->store->Get(ctx, id); !known) return std::unexpected(known.error());
  auto removed = open->session->Mocks().RemoveMocks(ctx, {id});
  if (!removed.outcome) return removed.outcome;
  if (removed.removed.empty()) return std::unexpected(mocks::kMockNotFound);
  return {};
}

l10n::Result<std::vector<std::string>> MocksService::DeleteMany(
    const base::Context& ctx, const std::vector<std::string>& ids) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  auto removed = app::DeleteMocks(ctx, *open->session, ids);
  if (!removed.outcome) return std::unexpected(removed.outcome.error());
  return removed.removed;
}

l10n::Result<std::string> MocksService::BodyPreview(const base::Context&,
                                                    const std::string& id) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  auto path = BodyPath(*open, id);
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return std::string();
  return app::mockbodies::BodyPreview(*path);
}

l10n::Result<void> MocksService::OpenBody(const base::Context&, const std::string& id) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  auto path = BodyPath(*open, id);
  if (!path) return std::unexpected(path.error());
  if (path->empty()) return std::unexpected(kNothingToReveal);
  return shell_.Reveal(*path);
}

l10n::Result<MockDraftDTO> MocksService::FromExchange(const base::Context& ctx,
                                                      const std::string& exchange_id) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  auto draft = app::MockFromExchange(ctx, *open->session, *open->store, traffic::ID{exchange_id});
  if (!draft) return std::unexpected(draft.error());
  return MockDraftDTO{.mock = ToMockDTO(draft->rule), .warnings = std::move(draft->warnings)};
}

l10n::Result<MocksBatchDTO> MocksService::FromSelection(
    const base::Context& ctx, const std::vector<EndpointRefDTO>& refs) const {
  auto open = Workspace();
  if (!open) return std::unexpected(open.error());
  auto made = app::MocksFromSelection(ctx, *open->session, *open->store, FromEndpointRefDTOs(refs));
  if (!made.outcome) return std::unexpected(made.outcome.error());
  return MocksBatchDTO{.mocks = ToMockDTOs(made.batch.created),
                       .skipped = made.batch.skipped,
                       .variants = ToEndpointVariantsDTOs(made.batch.variants),
                       .warnings = std::move(made.batch.warnings)};
}

void MocksService::Bind(Methods& methods) {
  const std::string name(kServiceName);
  methods.Bind(name, "ServiceName", [this](const base::Context& ctx) { return ServiceName(ctx); });
  methods.Bind(name, "List", [this](const base::Context& ctx) { return List(ctx); });
  methods.Bind(name, "Problems", [this](const base::Context& ctx) { return Problems(ctx); });
  methods.Bind(name, "New", [this](const base::Context& ctx) { return New(ctx); });
  methods.Bind(name, "Save",
               [this](const base::Context& ctx, MockDTO mock) { return Save(ctx, mock); });
  methods.Bind(name, "SetEnabled", [this](const base::Context& ctx, std::string id, bool enabled) {
    return SetEnabled(ctx, id, enabled);
  });
  methods.Bind(name, "SetEnabledMany",
               [this](const base::Context& ctx, std::vector<std::string> ids, bool enabled) {
                 return SetEnabledMany(ctx, ids, enabled);
               });
  methods.Bind(name, "Duplicate",
               [this](const base::Context& ctx, std::string id) { return Duplicate(ctx, id); });
  methods.Bind(name, "Delete",
               [this](const base::Context& ctx, std::string id) { return Delete(ctx, id); });
  methods.Bind(name, "DeleteMany", [this](const base::Context& ctx, std::vector<std::string> ids) {
    return DeleteMany(ctx, ids);
  });
  methods.Bind(name, "BodyPreview",
               [this](const base::Context& ctx, std::string id) { return BodyPreview(ctx, id); });
  methods.Bind(name, "OpenBody",
               [this](const base::Context& ctx, std::string id) { return OpenBody(ctx, id); });
  methods.Bind(name, "FromExchange",
               [this](const base::Context& ctx, std::string id) { return FromExchange(ctx, id); });
  methods.Bind(name, "FromSelection",
               [this](const base::Context& ctx, std::vector<EndpointRefDTO> refs) {
                 return FromSelection(ctx, refs);
               });
}

}  // namespace dravo::api
