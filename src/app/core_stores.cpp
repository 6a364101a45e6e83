#include "app/hooks/core_stores.h"

#include "platform/storage/vault/cert_sets.h"

namespace dravo::app {
namespace {

class WorkspaceStores final : public CoreStores {
 public:
  explicit WorkspaceStores(const std::filesystem::path& directory) : cert_sets_(directory) {}

  void RepairCopies(vault::CopyRepair::Trusted trusted, vault::CopyRepair::Report report) override {
    cert_sets_.RepairCopiesWhen(std::move(trusted), std::move(report));
  }
  vault::CertSets& CertSets() override { return cert_sets_; }

 private:
  vault::CertSets cert_sets_;
};

}  // namespace

std::unique_ptr<CoreStores> NewCoreStores(const std::filesystem::path& directory) {
  return std::make_unique<WorkspaceStores>(directory);
}

}  // namespace dravo::app
