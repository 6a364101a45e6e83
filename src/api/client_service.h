#pragma once

// The API client towards the requests page: the collections tree, saved requests and
// environments, sending with captures and run variables, the request history, recorded traffic
// as requests and curl commands. Run-variable changes, stored sends and masked history reach the
// page as the events "client:run-variables", "client:history-stored" and "client:history-masked".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client_dto.h"
#include "api/client_import_dto.h"
#include "api/traffic_list_dto.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}  // namespace dravo::app

namespace dravo::api {

class Broadcaster;
class FileGrants;
class Methods;
class Shell;

inline const l10n::Error kEmptyGroup =
    l10n::Error::Sentinel("api.client-service.error.empty-group");

class ClientService {
 public:
  // Its listeners stay for the life of the process.
  ClientService(app::Runtime& runtime, Shell& shell, Broadcaster& broadcast);
  ClientService(app::Runtime& runtime, Shell& shell, Broadcaster& broadcast, FileGrants& grants);

  static constexpr std::string_view kServiceName = "ClientService";
  void Bind(Methods& methods);

  RequestDTO NewRequest(const std::string& name) const;
  l10n::Result<std::vector<CollectionNodeDTO>> Tree(const base::Context& ctx) const;
  l10n::Result<RequestDTO> GetRequest(const base::Context& ctx, const std::string& id) const;
  l10n::Result<RequestDTO> SaveRequest(const base::Context& ctx, const std::string& folder,
                                       const RequestDTO& request) const;
  l10n::Result<RequestDTO> DuplicateRequest(const base::Context& ctx, const std::string& id) const;
  l10n::Result<void> DeleteRequest(const base::Context& ctx, const std::string& id) const;
  l10n::Result<void> MoveRequest(const base::Context& ctx, const std::string& id,
                                 const std::string& folder) const;
  l10n::Result<std::string> LocateRequest(const base::Context& ctx, const std::string& id) const;
  l10n::Result<std::string> CreateFolder(const base::Context& ctx, const std::string& parent,
                                         const std::string& name) const;
  l10n::Result<std::string> RenameFolder(const base::Context& ctx, const std::string& folder,
                                         const std::string& name) const;
  l10n::Result<void> DeleteFolder(const base::Context& ctx, const std::string& folder) const;

  l10n::Result<std::vector<EnvironmentDTO>> Environments(const base::Context& ctx) const;
  l10n::Result<EnvironmentDTO> SaveEnvironment(const base::Context& ctx,
                                               const EnvironmentDTO& environment) const;
  l10n::Result<void> DeleteEnvironment(const base::Context& ctx, const std::string& id) const;
  std::string ActiveEnvironment() const;
  l10n::Result<void> SetActiveEnvironment(const std::string& id) const;

  // The caller's cancellation stops the send; what was sent is still stored.
  l10n::Result<SendResultDTO> Send(const base::Context& ctx, const RequestDTO& request,
                                   const std::string& environment) const;
  std::vector<RunVariableDTO> RunVariables() const;
  l10n::Result<void> RemoveRunVariable(const std::string& key) const;
  l10n::Result<void> ClearRunVariables() const;
  l10n::Result<CaptureHintsDTO> CaptureHints(const base::Context& ctx,
                                             const std::string& exchange) const;
  l10n::Result<CaptureNowResultDTO> CaptureNow(const base::Context& ctx,
                                               const std::string& exchange,
                                               const RequestDTO& request, int rule,
                                               const std::string& environment) const;
  // Exchanges of origin "client", newest first; `before` 0 means from the newest.
  l10n::Result<std::vector<ExchangeSummaryDTO>> History(const base::Context& ctx,
                                                        std::int64_t before, int limit) const;

  l10n::Result<RequestDTO> FromExchange(const base::Context& ctx,
                                        const std::string& exchange) const;
  l10n::Result<BranchPlanDTO> PlanBranch(const base::Context& ctx, const std::string& host,
                                         const std::string& path) const;
  l10n::Result<BranchImportDTO> SaveBranch(const base::Context& ctx, const std::string& host,
                                           const std::string& path,
                                           const BranchOptionsDTO& options) const;

  l10n::Result<CurlDTO> CurlFromRequest(const base::Context& ctx, const RequestDTO& request,
                                        const std::string& environment) const;
  l10n::Result<CurlDTO> CurlFromExchange(const base::Context& ctx,
                                         const std::string& exchange) const;
  l10n::Result<CurlImportDTO> ImportCurl(const std::string& command) const;

  // Imports into the collections (client_import_service.cpp). The dialog's file comes back as
  // a token that PlanImport takes in place of a path; null when the dialog was cancelled.
  l10n::Result<std::optional<ImportFileDTO>> ChooseImportFile(const base::Context& ctx) const;
  // The caller's cancellation stops a download.
  l10n::Result<ImportPlanDTO> PlanImport(const base::Context& ctx,
                                         const ImportSourceDTO& source) const;
  l10n::Result<ImportFolderNameDTO> ImportFolderName(const std::string& name) const;
  l10n::Result<ImportResultDTO> SaveImport(const base::Context& ctx, const std::string& plan,
                                           const ImportOptionsDTO& options) const;

 private:
  void BindImports(Methods& methods);

  app::Runtime& runtime_;
  Shell& shell_;
  FileGrants& grants_;
  base::Subscription run_variables_;
  base::Subscription stored_;
  base::Subscription masked_;
};

}  // namespace dravo::api
