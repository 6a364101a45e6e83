#pragma once

// The contract store as the application sees it. The store of the workspace database meets it;
// its fixed errors (kContractNotFound, kEventNotFound) come back unwrapped so that callers test
// them by identity.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "domain/contract/contract.h"
#include "l10n/error.h"

namespace dravo::contract {

// The edit step of Update: given the stored contracts of the keys (a key without one as a new
// contract holding only its key), in key order, it gives the contracts to store. It runs inside
// the store's write transaction and must not call the store.
using Apply = std::function<std::vector<Contract>(std::vector<Contract>)>;

class Repository {
 public:
  virtual ~Repository() = default;

  // The ids among these whose exchange has been checked against its contract; ids not flagged,
  // or not stored, are absent.
  virtual l10n::Result<std::map<std::string, bool>> CheckedAmong(
      const base::Context& ctx, const std::vector<std::string>& exchanges) = 0;
  // A loaded contract holds its fields by path, each with its types seen by type, and its open
  // events newest first with their drifts by kind, then path; events carry no marks.
  virtual l10n::Result<Contract> ContractOf(const base::Context& ctx, const Key& key) = 0;
  virtual l10n::Result<Contract> ContractByID(const base::Context& ctx, std::int64_t id) = 0;
  virtual l10n::Result<contract::Event> EventOf(const base::Context& ctx, std::int64_t id) = 0;
  // Every event of the contract, open and accepted, newest first.
  virtual l10n::Result<std::vector<contract::Event>> History(const base::Context& ctx,
                                                             std::int64_t contract) = 0;
  // The contracts that exist, in the order of the keys.
  virtual l10n::Result<std::vector<Contract>> Load(const base::Context& ctx,
                                                   const std::vector<Key>& keys) = 0;
  // Upserts each contract by its key with its fields, type sightings, events, drifts and the
  // events' marks, all or nothing; gives them back with their ids.
  virtual l10n::Result<std::vector<Contract>> Save(const base::Context& ctx,
                                                   const std::vector<Contract>& contracts) = 0;
  // Loads the contracts of the keys, edits them, stores what the edit gives and flags the
  // exchanges as checked, in one transaction.
  virtual l10n::Result<std::vector<Contract>> Update(const base::Context& ctx,
                                                     const std::vector<Key>& keys,
                                                     const std::vector<std::string>& checked,
                                                     const Apply& apply) = 0;
};

}  // namespace dravo::contract
