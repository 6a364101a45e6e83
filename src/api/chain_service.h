#pragma once

// Request chains towards the requests page: chain files with their resolved requests, sign-in
// tokens, runs and their history. Every run event reaches the page as "chain:run"; `Run` answers
// only when its run has ended, and its call being cancelled (the page went) stops the run.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/chain_dto.h"
#include "api/chain_traffic_dto.h"
#include "api/traffic_list_dto.h"
#include "base/context.h"
#include "base/event_hub.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}  // namespace dravo::app

namespace dravo::api {

class Broadcaster;
class Methods;

inline constexpr std::string_view kChainRunEvent = "chain:run";

class ChainService {
 public:
  // Its run subscription lasts as long as the service.
  ChainService(app::Runtime& runtime, Broadcaster& broadcast);

  static constexpr std::string_view kServiceName = "ChainService";
  void Bind(Methods& methods);

  l10n::Result<ChainViewDTO> Get(const base::Context& ctx, const std::string& id) const;
  // The chain need not be saved; a folder that cannot be found stays empty.
  l10n::Result<ChainViewDTO> Describe(const base::Context& ctx, const ChainDTO& chain) const;
  // Without a workspace the empty answer.
  l10n::Result<ChainAuthTokenDTO> AuthToken(const base::Context& ctx, const ChainDTO& chain,
                                            const std::string& environment) const;
  l10n::Result<void> ForgetAuth(const base::Context& ctx, const std::string& id) const;
  // A chain that cannot be saved gives its problem in a successful answer.
  l10n::Result<ChainSaveDTO> Create(const base::Context& ctx, const std::string& folder,
                                    const std::string& name) const;
  l10n::Result<ChainSaveDTO> Save(const base::Context& ctx, const std::string& folder,
                                  const ChainDTO& chain) const;
  l10n::Result<ChainSaveDTO> Rename(const base::Context& ctx, const std::string& id,
                                    const std::string& name) const;
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& id) const;
  l10n::Result<void> Move(const base::Context& ctx, const std::string& id,
                          const std::string& folder) const;
  l10n::Result<std::string> Locate(const base::Context& ctx, const std::string& id) const;
  // Runs `edited` under `id` when given, else the saved chain, to its end.
  l10n::Result<ChainRunResultDTO> Run(const base::Context& ctx, const std::string& id,
                                      const std::optional<ChainDTO>& edited,
                                      const std::string& environment) const;
  void Stop(const std::string& id) const;
  std::vector<ChainRunDTO> Active() const;
  // Without a workspace the empty list.
  l10n::Result<std::vector<ChainRunDTO>> Runs(const base::Context& ctx, const std::string& id,
                                              int limit) const;
  l10n::Result<std::vector<ChainRunDTO>> LastRuns(const base::Context& ctx) const;
  // A plan problem comes back in a successful answer.
  l10n::Result<ChainTrafficPlanDTO> PlanFromTraffic(const base::Context& ctx,
                                                    const ChainTrafficRequestDTO& request) const;
  // A plan or chain problem gives an answer that holds only the problem.
  l10n::Result<ChainTrafficResultDTO> CreateFromTraffic(const base::Context& ctx,
                                                        const ChainTrafficCreateDTO& create) const;
  l10n::Result<std::vector<ExchangeSummaryDTO>> RunExchanges(const base::Context& ctx,
                                                             const std::string& run) const;

 private:
  app::Runtime& runtime_;
  base::Subscription runs_;
};

}  // namespace dravo::api
