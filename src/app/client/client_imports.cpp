#include "app/client/client_imports.h"

#include <utility>

#include "app/client/client_from_traffic.h"
#include "app/client/client_workspace.h"
#include "app/client/import_drafts.h"
#include "app/client/import_source.h"
#include "base/strings.h"
#include "domain/apiclient/errors.h"
#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/parse.h"
#include "domain/apiclient/suggestions.h"
#include "domain/traffic/id.h"
#include "l10n/lang.h"
#include "platform/storage/vault/collections.h"
#include "platform/storage/vault/environments.h"

namespace dravo::app {

namespace {

l10n::Error Problem(std::string_view code, l10n::Error cause) {
  return ImportError{.code = std::string(code), .err = std::move(cause)}.ToError();
}

// An importer failure under the code of its kind; one of no known kind reads as damaged.
l10n::Error ImportFailure(const l10n::Error& error) {
  const std::pair<const l10n::Error*, std::string_view> kinds[] = {
      {&importing::kTooLarge, "tooLarge"},
      {&importing::kEmpty, "empty"},
      {&importing::kMalformed, "malformed"},
      {&importing::kTooComplex, "tooComplex"},
      {&importing::kUnrecognized, "unrecognized"},
      {&importing::kUnsupported, "unsupported"},
      {&importing::kNoRequests, "noRequests"},
      {&importing::kTooManyRequests, "tooManyRequests"}};
  for (const auto& [sentinel, code] : kinds) {
    if (error.Is(*sentinel)) return Problem(code, error);
  }
  return Problem(kImportCodeMalformed, error);
}

bool IsNameError(const l10n::Error& error) {
  return error.Is(apiclient::kNameEmpty) || error.Is(apiclient::kNameLong);
}

std::vector<std::string> Servers(const importing::Draft& draft) {
  std::vector<std::string> servers;
  if (draft.format != importing::kOpenAPI && draft.format != importing::kSwagger) return servers;
  for (const auto& variable : draft.variables) {
    if (variable.key == "baseUrl" && !variable.value.empty()) servers.push_back(variable.value);
  }
  for (const auto& warning : draft.warnings) {
    if (warning.code != importing::kWarnExtraServers) continue;
    servers.insert(servers.end(), warning.items.begin(), warning.items.end());
  }
  return servers;
}

// The draft's tree as the collections write it, every request under a fresh identifier.
apiclient::FolderDraft FolderDraftOf(const importing::Folder& folder) {
  apiclient::FolderDraft out{.name = folder.name, .folders = {}, .requests = folder.requests};
  for (auto& request : out.requests) {
    request.id = apiclient::RequestID(traffic::NewID().String());
  }
  for (const auto& child : folder.folders) out.folders.push_back(FolderDraftOf(child));
  return out;
}

}  // namespace

std::string ImportError::Message() const {
  return err ? err->Message() : l10n::T("core.import-scenarios.error.failed");
}

l10n::Error ImportError::ToError() const {
  return l10n::Error::WithDetail<ImportError>(
      *this, [](const ImportError& e) { return e.Message(); }, Unwrap());
}

const ImportError* FindImportError(const l10n::Error& error) { return error.Find<ImportError>(); }

l10n::Result<ImportPlan> ClientScenarios::PlanImport(const base::Context& ctx,
                                                     const ImportSource& source) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  auto read = ReadImportSource(ctx, *deps_.fetcher, source);
  if (!read) return std::unexpected(read.error());
  auto document = importing::Detect(read->bytes);
  if (!document) return std::unexpected(ImportFailure(document.error()));

  if (document->format == importing::kCurl) {
    auto curl = FromCurl(document->text);
    if (!curl) return std::unexpected(Problem(kImportCodeInvalidCurl, curl.error()));
    ImportPlan plan;
    plan.format = std::string(importing::kCurl);
    plan.title = curl->request.name;
    plan.requests = 1;
    plan.curl = std::move(*curl);
    return plan;
  }

  document->source = read->url;
  auto draft = importing::Parse(*document);
  if (!draft) return std::unexpected(ImportFailure(draft.error()));
  // An untitled document is named after its file.
  if (draft->root.name == l10n::T("domain.importing.default-name") && !read->source_name.empty()) {
    draft->root.name = importing::Name(read->source_name);
  }
  auto folder_name = (*workspace)->CollectionStore().ImportFolderName(draft->root.name);
  if (!folder_name) return std::unexpected(folder_name.error());
  const importing::FolderCount count = importing::Count(draft->root);

  ImportPlan plan;
  plan.id = traffic::NewID().String();
  plan.format = draft->format;
  plan.version = draft->version;
  plan.title = draft->root.name;
  plan.folder_name = std::move(*folder_name);
  plan.folders = static_cast<int>(count.folders);
  plan.requests = static_cast<int>(count.requests);
  plan.servers = Servers(*draft);
  plan.root = std::move(draft->root);
  plan.variables = std::move(draft->variables);
  plan.warnings = std::move(draft->warnings);
  drafts_->Put(plan, (*workspace)->Opening());
  return plan;
}

l10n::Result<std::string> ClientScenarios::ImportFolderName(const std::string& name) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  auto free = (*workspace)->CollectionStore().ImportFolderName(name);
  if (!free && IsNameError(free.error())) {
    return std::unexpected(Problem(kImportCodeInvalidName, free.error()));
  }
  return free;
}

namespace {

// Where the variables go: the chosen environment, the one an earlier attempt of this draft
// created, or a new one under a name no environment carries in any case.
l10n::Result<EnvironmentChoice> ChooseEnvironment(const base::Context& ctx,
                                                  ClientWorkspace& workspace,
                                                  const StoredImport& draft,
                                                  const std::string& folder,
                                                  const EnvironmentChoice& option) {
  if (draft.plan.variables.empty() || !base::TrimSpace(option.environment_id).empty()) {
    return option;
  }
  if (!draft.created_environment.empty()) {
    auto created =
        workspace.EnvironmentStore().Get(ctx, apiclient::EnvironmentID(draft.created_environment));
    if (created) return EnvironmentChoice{draft.created_environment, created->name};
    if (!created.error().Is(apiclient::kEnvironmentNotFound)) {
      return std::unexpected(created.error());
    }
  }
  std::string base(base::TrimSpace(option.environment_name));
  if (base.empty()) {
    auto named = workspace.CollectionStore().ImportFolderName(folder);
    if (!named) return std::unexpected(named.error());
    base = std::move(*named);
  }
  auto environments = workspace.EnvironmentStore().List(ctx);
  if (!environments) return std::unexpected(environments.error());
  std::vector<std::string> taken;
  for (const auto& environment : *environments) taken.push_back(environment.name);
  return EnvironmentChoice{.environment_id = {}, .environment_name = FreeName(base, taken)};
}

// Saves the draft: variables first, then the folder. A failed folder write leaves the
// environment, which `draft` remembers for the next attempt.
l10n::Result<ImportResult> SaveDraft(const base::Context& ctx, ClientWorkspace& workspace,
                                     StoredImport& draft, const ImportOptions& options) {
  const ImportPlan& plan = draft.plan;
  std::string folder(base::TrimSpace(options.folder_name));
  if (folder.empty()) folder = plan.title;
  if (auto valid = apiclient::ValidateName(folder); !valid) {
    return std::unexpected(Problem(kImportCodeInvalidName, valid.error()));
  }
  apiclient::FolderDraft tree = FolderDraftOf(plan.root);
  tree.name = folder;

  // The environment write finishes even when the caller gives up meanwhile.
  const base::Context keep = ctx.WithoutCancel();
  auto choice = ChooseEnvironment(keep, workspace, draft, folder, options.environment);
  if (!choice) return std::unexpected(choice.error());
  auto environment =
      StoreVariables(keep, workspace, choice->environment_id, choice->environment_name,
                     apiclient::MergeImportedVariables, plan.variables);
  if (!environment) return std::unexpected(environment.error());
  if (base::TrimSpace(choice->environment_id).empty() && !environment->id.empty()) {
    draft.created_environment = environment->id.String();
  }

  auto written = workspace.CollectionStore().ImportFolder(ctx, folder, tree.folders, tree.requests);
  if (!written) return std::unexpected(written.error());
  return ImportResult{.folder_path = std::move(*written),
                      .folders = plan.folders,
                      .requests = plan.requests,
                      .environment = std::move(environment->name)};
}

}  // namespace

l10n::Result<ImportResult> ClientScenarios::SaveImport(const base::Context& ctx,
                                                       const std::string& id,
                                                       const ImportOptions& options) {
  auto workspace = deps_.workspace();
  if (!workspace) return std::unexpected(workspace.error());
  auto draft = drafts_->Take(id, (*workspace)->Opening());
  if (!draft) return std::unexpected(Problem(kImportCodeExpired, kImportExpired));
  auto saved = SaveDraft(ctx, **workspace, *draft, options);
  // Put back for another attempt with a corrected name.
  if (!saved) drafts_->Restore(std::move(*draft));
  return saved;
}

}  // namespace dravo::app
