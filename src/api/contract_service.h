#pragma once

// The contract pages towards the front end: the model of a recorded response against its
// contract, the change history under a node of the contract tree, one contract, and accepting
// and undoing a change or a whole event, and the check of recorded history against the
// contracts. Reads answer empty without an open workspace; writes and starting a check fail with
// the no-workspace error. `Accept` and `UndoChange` take a field change, `AcceptEvent`
// and `Undo` a whole event.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/body_model_dto.h"
#include "api/contract_model_dto.h"
#include "api/host_compare_dto.h"
#include "api/saved_files.h"
#include "api/shell.h"
#include "base/context.h"
#include "base/time.h"
#include "l10n/error.h"

namespace dravo::app {
class Session;
class ContractReports;
}  // namespace dravo::app

namespace dravo::api {

class Methods;
class Sessions;

class ContractService {
 public:
  explicit ContractService(const Sessions& sessions, std::function<base::Time()> now = base::Now,
                           FileSaver* saver = nullptr)
      : sessions_(sessions), now_(std::move(now)), saver_(saver) {}

  static constexpr std::string_view kServiceName = "ContractService";
  void Bind(Methods& methods);

  l10n::Result<std::string> ServiceName(const base::Context& ctx) const;
  l10n::Result<std::optional<ResponseModelDTO>> Model(const base::Context& ctx,
                                                      const std::string& exchange) const;
  l10n::Result<std::optional<ContractDTO>> Contract(const base::Context& ctx,
                                                    const ContractKeyDTO& key) const;
  l10n::Result<std::vector<ContractDriftDTO>> Changes(const base::Context& ctx,
                                                      const ContractNodeDTO& node) const;
  l10n::Result<ContractDriftDTO> Accept(const base::Context& ctx, std::int64_t drift) const;
  l10n::Result<ContractDriftDTO> AcceptEvent(const base::Context& ctx, std::int64_t event) const;
  l10n::Result<ContractDriftDTO> Undo(const base::Context& ctx, std::int64_t event) const;
  l10n::Result<ContractDriftDTO> UndoChange(const base::Context& ctx, std::int64_t drift) const;

  // Checks the recorded traffic under the node against the contracts on a worker of its own;
  // while a check runs, gives that one with "started" false.
  l10n::Result<ContractCheckStartDTO> CheckHistory(const ContractNodeDTO& node) const;
  // Cancels a running check; nothing without one.
  l10n::Result<void> StopHistoryCheck() const;
  // The latest check of the session, running or finished; null before the first.
  std::optional<ContractCheckDTO> HistoryCheck() const;

  // The host comparison of contracts.
  l10n::Result<std::vector<HostDiffDTO>> HostDiffs(const base::Context& ctx,
                                                   const ContractNodeDTO& node) const;
  l10n::Result<std::optional<HostDiffDTO>> HostDiff(const base::Context& ctx,
                                                    const ContractKeyDTO& key,
                                                    const std::string& other) const;
  l10n::Result<std::vector<HostPeerDTO>> HostPeers(const base::Context& ctx,
                                                   const std::string& host) const;
  l10n::Result<std::optional<HostComparisonDTO>> CompareHosts(const base::Context& ctx,
                                                              const std::string& here,
                                                              const std::string& there) const;

  // Body models: typed text (checked against a contract when a workspace is open) and the sides
  // of recorded exchanges.
  l10n::Result<BodyModelDTO> ModelOfBody(const base::Context& ctx, const std::string& text,
                                         const ModelRefDTO& ref) const;
  l10n::Result<std::optional<BodyModelDTO>> ModelOfExchange(const base::Context& ctx,
                                                            const std::string& exchange,
                                                            const std::string& side) const;
  l10n::Result<std::optional<BodyModelDTO>> ModelOfMock(const base::Context& ctx,
                                                        const std::string& mock) const;
  l10n::Result<std::optional<BodyModelDTO>> ModelOfMockEndpoint(const base::Context& ctx,
                                                                const std::string& server,
                                                                const std::string& endpoint) const;

  // The HTML reports, saved where the user chooses; null when the dialog was cancelled. Without
  // values (`hide_values`) no recorded value or body reaches the file.
  l10n::Result<std::optional<SavedFile>> ExportEvent(const base::Context& ctx, std::int64_t event,
                                                     bool hide_values) const;
  l10n::Result<std::optional<SavedFile>> ExportHostDiff(const base::Context& ctx,
                                                        const ContractKeyDTO& key,
                                                        const std::string& other,
                                                        bool hide_values) const;
  l10n::Result<std::optional<SavedFile>> ExportHostComparison(const base::Context& ctx,
                                                              const std::string& here,
                                                              const std::string& there,
                                                              bool hide_values) const;

 private:
  void BindReports(Methods& methods);
  app::ContractReports ReportsOf(const base::Context& ctx, const app::Session& session) const;
  l10n::Result<std::optional<SavedFile>> SaveReport(std::string_view title,
                                                    const std::string& file_name,
                                                    const std::string& html) const;
  void BindHosts(Methods& methods);
  void BindBodies(Methods& methods);
  app::ContractCases CasesOf(const app::Session& session) const;
  template <class Step>
  l10n::Result<ContractDriftDTO> Act(Step&& step) const;

  const Sessions& sessions_;
  std::function<base::Time()> now_;
  FileSaver* saver_ = nullptr;
};

// Suggested file names of the reports, dated in the local time zone.
std::string ContractReportName(const std::string& endpoint_template, int status, base::Time at);
std::string HostReportName(const std::string& endpoint_template, int status, base::Time at);
std::string HostsReportName(const std::string& here, const std::string& there, base::Time at);

}  // namespace dravo::api
