#pragma once

// How a chain run of the API client sends: every attempt over the API client's own road, so it
// is stored as a "client" exchange stamped with the chain, run and step, and its captures also
// become run variables.

#include <functional>
#include <string>

#include "base/time.h"
#include "chainrun/sender.h"
#include "domain/chain/chain.h"
#include "domain/traffic/exchange.h"

namespace dravo::app {

class ClientScenarios;
class ClientWorkspace;

class ChainSender final : public chainrun::Sender {
 public:
  ChainSender(ClientScenarios& client, ClientWorkspace& workspace, std::string environment,
              chain::SaveTo save_to, traffic::ChainRef reference, std::function<base::Time()> now)
      : client_(client),
        workspace_(workspace),
        environment_(std::move(environment)),
        save_to_(std::move(save_to)),
        reference_(std::move(reference)),
        now_(std::move(now)) {}

  l10n::Result<chainrun::Response> Send(const base::Context& ctx,
                                        const chainrun::Attempt& attempt) override;

 private:
  ClientScenarios& client_;
  ClientWorkspace& workspace_;
  std::string environment_;
  chain::SaveTo save_to_;
  traffic::ChainRef reference_;
  std::function<base::Time()> now_;
};

}  // namespace dravo::app
