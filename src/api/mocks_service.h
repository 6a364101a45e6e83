#pragma once

// The front-end service of the proxy mocks: listing and editing single mocks, switching and
// deleting several, and making mocks from recorded traffic. Every change re-reads the session's
// mock rules, which the proxy answers from; the service sends no events of its own.

#include <string>
#include <string_view>
#include <vector>

#include "api/common_dto.h"
#include "api/mocks_dto.h"
#include "base/context.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
class Session;
}  // namespace dravo::app
namespace dravo::vault {
class Mocks;
}  // namespace dravo::vault

namespace dravo::api {

class FileGrants;
class Methods;
class Shell;

class MocksService {
 public:
  MocksService(const app::Runtime& runtime, Shell& shell);
  MocksService(const app::Runtime& runtime, Shell& shell, const FileGrants& grants);

  static constexpr std::string_view kServiceName = "MocksService";
  void Bind(Methods& methods);

  l10n::Result<std::string> ServiceName(const base::Context& ctx) const;
  // Empty without a workspace.
  l10n::Result<std::vector<MockDTO>> List(const base::Context& ctx) const;
  l10n::Result<std::vector<FileProblemDTO>> Problems(const base::Context& ctx) const;
  // An unsaved new mock; needs no workspace.
  l10n::Result<MockDTO> New(const base::Context& ctx) const;
  l10n::Result<MockDTO> Save(const base::Context& ctx, const MockDTO& mock) const;
  l10n::Result<MockDTO> SetEnabled(const base::Context& ctx, const std::string& id,
                                   bool enabled) const;
  l10n::Result<std::vector<MockDTO>> SetEnabledMany(const base::Context& ctx,
                                                    const std::vector<std::string>& ids,
                                                    bool enabled) const;
  l10n::Result<MockDTO> Duplicate(const base::Context& ctx, const std::string& id) const;
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& id) const;
  l10n::Result<std::vector<std::string>> DeleteMany(const base::Context& ctx,
                                                    const std::vector<std::string>& ids) const;
  // A data URL of an image body, else empty.
  l10n::Result<std::string> BodyPreview(const base::Context& ctx, const std::string& id) const;
  // Shows the body file in the system file manager.
  l10n::Result<void> OpenBody(const base::Context& ctx, const std::string& id) const;
  l10n::Result<MockDraftDTO> FromExchange(const base::Context& ctx,
                                          const std::string& exchange_id) const;
  l10n::Result<MocksBatchDTO> FromSelection(const base::Context& ctx,
                                            const std::vector<EndpointRefDTO>& refs) const;

 private:
  struct Open {
    std::shared_ptr<app::Session> session;
    vault::Mocks* store = nullptr;
  };
  l10n::Result<Open> Workspace() const;
  l10n::Result<MockDTO> Store(const base::Context& ctx, const Open& open, const mocks::Rule& rule,
                              const vault::BodyChange& change) const;
  // The body file of a loaded mock, empty when it has none.
  l10n::Result<std::string> BodyPath(const Open& open, const std::string& id) const;

  const app::Runtime& runtime_;
  Shell& shell_;
  const FileGrants& grants_;
};

}  // namespace dravo::api
