#pragma once

// The front end's door to chaos: the traffic chaos state (switch, active profile, live run),
// restarting and replaying runs, the run history, the limits and template of a rule, and the
// profiles and rules of the workspace. Validation problems come back inside results; the events
// "chaos:state-changed", "chaos:runs-changed" and "chaos:profiles-changed" follow the changes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/chaos_dto.h"
#include "api/common_dto.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
class Session;
}  // namespace dravo::app

namespace dravo::api {

class Broadcaster;
class Methods;

class ChaosService {
 public:
  // Subscribes the three events for the life of the runtime.
  ChaosService(app::Runtime& runtime, Broadcaster& broadcast);

  static constexpr const char* kName = "ChaosService";
  void Bind(Methods& methods);

  // Without a workspace: off, no profile, no run.
  l10n::Result<ChaosStateDTO> State();
  l10n::Result<ChaosStateDTO> SetEnabled(bool on);
  l10n::Result<ChaosStateDTO> SetActive(const std::string& id);
  l10n::Result<ChaosStateDTO> RestartRun();
  l10n::Result<std::vector<ChaosRunDTO>> Runs(const base::Context& ctx);
  l10n::Result<ChaosStateDTO> Replay(const std::string& source, const std::string& code,
                                     const std::string& id);
  // The traffic's replay from a typed code: a code that does not parse is a problem.
  l10n::Result<ChaosReplayDTO> ReplayCode(const std::string& code, const std::string& id);
  static ChaosLimitsDTO Limits();
  static ChaosRuleDTO NewRule();
  l10n::Result<std::vector<ChaosProfileSummaryDTO>> Profiles();
  l10n::Result<std::optional<ChaosProfileDTO>> Profile(const std::string& id);
  l10n::Result<std::vector<FileProblemDTO>> Problems();
  l10n::Result<ChaosProfileSaveDTO> Create(const base::Context& ctx, const std::string& name);
  l10n::Result<ChaosProfileSaveDTO> Rename(const base::Context& ctx, const std::string& id,
                                           const std::string& name);
  l10n::Result<ChaosProfileSaveDTO> Duplicate(const base::Context& ctx, const std::string& id);
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& id);
  l10n::Result<ChaosRuleSaveDTO> SaveRule(const base::Context& ctx, const std::string& id,
                                          const ChaosRuleDTO& rule);
  l10n::Result<ChaosRuleDTO> SetRuleEnabled(const base::Context& ctx, const std::string& id,
                                            const std::string& rule_id, bool on);
  l10n::Result<void> DeleteRule(const base::Context& ctx, const std::string& id,
                                const std::string& rule_id);
  l10n::Result<ChaosProfileDTO> MoveRule(const base::Context& ctx, const std::string& id,
                                         const std::string& rule_id, std::int64_t index);

 private:
  l10n::Result<std::shared_ptr<app::Session>> Open() const;
  l10n::Result<ChaosStateDTO> StateAfter(const l10n::Result<void>& changed);
  // The answer to a profile edit; a success tells the front end.
  l10n::Result<ChaosProfileSaveDTO> Saved(const l10n::Result<chaos::Profile>& saved);

  app::Runtime& runtime_;
  Broadcaster& broadcast_;
  // Ended with the service, so that no event reaches it once it is gone.
  std::vector<base::Subscription> subscriptions_;
};

}  // namespace dravo::api
