#pragma once

// The front-end service of cases: listing, creating from selected mocks, renaming, duplicating
// and deleting cases, choosing the active one, and editing a case's overrides. Name problems come
// back inside the result; "cases:changed" follows every successful change and
// "cases:active-changed" every change of what the proxy answers through the active case.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/mocks_dto.h"
#include "app/mocks/cases.h"
#include "base/context.h"
#include "base/json.h"
#include "domain/mocks/cases.h"
#include "l10n/error.h"

namespace dravo::app {
class Runtime;
}  // namespace dravo::app

namespace dravo::api {

class Broadcaster;
class FileGrants;
class Methods;
class Shell;

inline constexpr std::string_view kCasesChanged = "cases:changed";
inline constexpr std::string_view kActiveCaseChanged = "cases:active-changed";

struct CaseDTO {
  std::string id;
  std::string name;
  int override_count = 0;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("id", &CaseDTO::id), Member("name", &CaseDTO::name),
                      Member("overrideCount", &CaseDTO::override_count)};
  }
};

struct CaseNameProblemDTO {
  std::string code;  // "empty", "tooLong" or "taken"
  std::string message;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("code", &CaseNameProblemDTO::code),
                      Member("message", &CaseNameProblemDTO::message)};
  }
};

// The saved case, or the problem of its name.
struct CaseSaveDTO {
  std::optional<CaseDTO> saved;
  std::optional<CaseNameProblemDTO> problem;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("case", &CaseSaveDTO::saved),
                      Member("problem", &CaseSaveDTO::problem)};
  }
};

struct ActiveCaseDTO {
  std::string id;  // empty when no case is active

  static constexpr auto JsonFields() {
    return std::tuple{base::json::Member("id", &ActiveCaseDTO::id)};
  }
};

struct OverrideDTO {
  std::string mock_id;
  bool enabled = true;
  bool root_enabled = false;  // output only
  int status = 200;
  std::vector<MockHeaderDTO> headers;
  MockBodyDTO body;

  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{
        Member("mockId", &OverrideDTO::mock_id),           Member("enabled", &OverrideDTO::enabled),
        Member("rootEnabled", &OverrideDTO::root_enabled), Member("status", &OverrideDTO::status),
        Member("headers", &OverrideDTO::headers),          Member("body", &OverrideDTO::body)};
  }
};

CaseDTO ToCaseDTO(const mocks::Case& item);
// The problem of a case name the user must change, rendered in the current language; none for
// any other failure.
std::optional<CaseNameProblemDTO> ToCaseNameProblemDTO(const l10n::Error& error);
OverrideDTO ToOverrideDTO(const mocks::Override& item, bool root_enabled);

class CasesService {
 public:
  CasesService(const app::Runtime& runtime, Broadcaster& broadcast, Shell& shell);
  CasesService(const app::Runtime& runtime, Broadcaster& broadcast, Shell& shell,
               const FileGrants& grants);

  static constexpr std::string_view kServiceName = "CasesService";
  void Bind(Methods& methods);

  l10n::Result<ActiveCaseDTO> Active(const base::Context& ctx) const;
  l10n::Result<CaseDTO> AddOverrides(const base::Context& ctx, const std::string& case_id,
                                     const std::vector<std::string>& mock_ids) const;
  l10n::Result<CaseSaveDTO> Create(const base::Context& ctx, const std::string& name,
                                   const std::vector<std::string>& mock_ids) const;
  l10n::Result<void> Delete(const base::Context& ctx, const std::string& case_id) const;
  l10n::Result<void> DeleteOverride(const base::Context& ctx, const std::string& case_id,
                                    const std::string& mock_id) const;
  l10n::Result<CaseDTO> Duplicate(const base::Context& ctx, const std::string& case_id) const;
  // Empty without a workspace.
  l10n::Result<std::vector<CaseDTO>> List(const base::Context& ctx) const;
  // Shows the override's body file in the system file manager.
  l10n::Result<void> OpenOverrideBody(const base::Context& ctx, const std::string& case_id,
                                      const std::string& mock_id) const;
  // A data URL of an image body, else empty.
  l10n::Result<std::string> OverrideBodyPreview(const base::Context& ctx,
                                                const std::string& case_id,
                                                const std::string& mock_id) const;
  l10n::Result<std::vector<OverrideDTO>> Overrides(const base::Context& ctx,
                                                   const std::string& case_id) const;
  l10n::Result<CaseSaveDTO> Rename(const base::Context& ctx, const std::string& case_id,
                                   const std::string& name) const;
  l10n::Result<OverrideDTO> SaveOverride(const base::Context& ctx, const std::string& case_id,
                                         const OverrideDTO& item) const;
  l10n::Result<std::string> ServiceName(const base::Context& ctx) const;
  l10n::Result<ActiveCaseDTO> SetActive(const base::Context& ctx, const std::string& case_id) const;
  l10n::Result<OverrideDTO> SetOverrideEnabled(const base::Context& ctx, const std::string& case_id,
                                               const std::string& mock_id, bool enabled) const;

 private:
  // The active case's identifier; empty when none is active or it can't be read.
  std::string ActiveID() const;
  void Changed() const;
  // Tells that the proxy now answers with changed overrides when the case is the active one.
  void ActiveRefreshed(const std::string& case_id) const;
  // The override with its root mock's switch as read now.
  l10n::Result<OverrideDTO> StoredOverrideDTO(const base::Context& ctx,
                                              const mocks::Override& item) const;

  app::OpenMocks mocks_;
  Broadcaster& broadcast_;
  Shell& shell_;
  const FileGrants& grants_;
};

}  // namespace dravo::api
