#pragma once

// What the host comparison of contracts reads from the workspace database.

#include <cstdint>
#include <map>
#include <vector>

#include "domain/contract/hosts.h"

namespace dravo::sqlite {

class Database;

class ContractHostSource : public contract::HostSource {
 public:
  explicit ContractHostSource(Database& db) : db_(&db) {}

  l10n::Result<std::vector<contract::Contract>> Summaries(const base::Context& ctx) override;
  l10n::Result<std::map<std::int64_t, std::vector<contract::BaselineField>>> Baselines(
      const base::Context& ctx, const std::vector<std::int64_t>& ids) override;

 private:
  Database* db_;
};

}  // namespace dravo::sqlite
