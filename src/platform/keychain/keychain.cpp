/*
 * Stores secrets by account, either in a map in memory or through a Provider that holds one text
 * per entry. Keychain encodes a secret, cuts it into parts and puts their count in the head entry,
 * which later reads, overwrites and deletes use to find the other parts. Absent entries are turned
 * into empty results on the way, so an error from these methods means that the provider itself
 * failed.
 */
#include "platform/keychain/keychain.h"

#include <charconv>
#include <map>
#include <vector>

namespace dravo::keychain {

const Error kNotFound = Error::Sentinel("platform.keychain.error.not-found");

namespace {

// Used for parts from 1 up, as in "acc#1"; part 0 lives in the head under the plain account name.
std::string PartName(std::string_view account, std::size_t n) {
  return std::string(account) + "#" + std::to_string(n);
}

// The count of a head entry, or nullopt when the head is malformed.
std::optional<std::size_t> HeadCount(std::string_view head) {
  auto colon = head.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::size_t n = 0;
  auto digits = head.substr(0, colon);
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // "2:YWJj" gives 2. "2x:" stops parsing before the colon and "0:" names no part, so both are
  // malformed.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || n == 0) return std::nullopt;
  return n;
}

class MemorySecrets final : public Secrets {
 public:
  bool Available() override { return true; }
  Result<std::optional<std::string>> Secret(std::string_view account) override {
    std::lock_guard lock(mu_);
    auto it = entries_.find(account);
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<void> SaveSecret(std::string_view account, std::string_view text) override {
    std::lock_guard lock(mu_);
    entries_.insert_or_assign(std::string(account), std::string(text));
    return {};
  }
  Result<void> DeleteSecret(std::string_view account) override {
    std::lock_guard lock(mu_);
    if (auto it = entries_.find(account); it != entries_.end()) entries_.erase(it);
    return {};
  }

 private:
  std::mutex mu_;
  // std::less<> lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> entries_;
};

}  // namespace

std::shared_ptr<Secrets> InMemory() { return std::make_shared<MemorySecrets>(); }

Keychain::Keychain(std::string service, std::unique_ptr<Provider> provider)
    : service_(std::move(service)), provider_(std::move(provider)) {}

bool Keychain::Available() {
  std::call_once(probe_once_, [this] {
    auto probe = provider_->Get(service_, "availability-probe");
    // The probed entry need not exist: kNotFound shows that the store answered. The first outcome
    // is kept for the life of the object.
    available_ = probe.has_value() || probe.error().Is(kNotFound);
  });
  return available_;
}

Result<std::optional<std::string>> Keychain::GetEntry(std::string_view account) {
  auto text = provider_->Get(service_, account);
  if (text) return std::optional<std::string>(std::move(*text));
  if (text.error().Is(kNotFound)) return std::optional<std::string>();
  return std::unexpected(text.error());
}

Result<void> Keychain::DeleteEntry(std::string_view account) {
  auto r = provider_->Delete(service_, account);
  // Deleting an absent entry counts as success, so a delete can be repeated.
  if (!r && !r.error().Is(kNotFound)) return r;
  return {};
}

Result<std::size_t> Keychain::Count(std::string_view account) {
  auto head = GetEntry(account);
  if (!head) return std::unexpected(head.error());
  if (!*head) return std::size_t{0};
  // A malformed head counts as one entry, so deleting removes the head and touches no parts.
  return HeadCount(**head).value_or(1);
}

Result<std::optional<std::string>> Keychain::Secret(std::string_view account) {
  auto head = GetEntry(account);
  if (!head) return std::unexpected(head.error());
  if (!*head) return std::optional<std::string>();
  auto count = HeadCount(**head);
  if (!count) return std::optional<std::string>();
  std::string joined = (*head)->substr((*head)->find(':') + 1);
  for (std::size_t i = 1; i < *count; ++i) {
    auto part = GetEntry(PartName(account, i));
    if (!part) return std::unexpected(part.error());
    // One missing part makes the whole secret absent rather than returning a shortened one.
    if (!*part) return std::optional<std::string>();
    joined += **part;
  }
  return Base64Decode(joined);
}

Result<void> Keychain::SaveSecret(std::string_view account, std::string_view text) {
  // Taken before anything is written, because the new head replaces the old count.
  auto old_count = Count(account);
  if (!old_count) return std::unexpected(old_count.error());
  std::string encoded = Base64Encode(text);
  std::vector<std::string_view> parts;
  std::string_view rest = encoded;
  // Runs at least once, so an empty secret still gets one part and the head "1:".
  do {
    parts.push_back(rest.substr(0, kPartSize));
    rest.remove_prefix(std::min(rest.size(), kPartSize));
  } while (!rest.empty());
  std::size_t n = parts.size();
  // The head is written after the parts, so a new count appears only once the parts it names are
  // stored. With n = 1 the loop is skipped, and stopping at 1 keeps the unsigned index from
  // wrapping.
  for (std::size_t i = n - 1; i >= 1; --i) {
    if (auto r = provider_->Set(service_, PartName(account, i), parts[i]); !r) return r;
  }
  std::string head = std::to_string(n) + ":" + std::string(parts[0]);
  if (auto r = provider_->Set(service_, account, head); !r) return r;
  // Going from 5 parts to 3 deletes "#3" and "#4", which the new head no longer reaches.
  for (std::size_t i = n; i < *old_count; ++i) {
    if (auto r = DeleteEntry(PartName(account, i)); !r) return r;
  }
  return {};
}

Result<void> Keychain::DeleteSecret(std::string_view account) {
  auto count = Count(account);
  if (!count) return std::unexpected(count.error());
  // The head goes last: if a delete fails midway, its count still lets another call find the
  // remaining parts.
  for (std::size_t i = 1; i < *count; ++i) {
    if (auto r = DeleteEntry(PartName(account, i)); !r) return r;
  }
  return DeleteEntry(account);
}

}  // namespace dravo::keychain
