/*
 * Turns front-end calls into calls on the app::CertChecks it is given, and turns the records that
 * come back into transfer objects or errors. Bind is the way in: its lambdas call the members,
 * which wrap a plain id as a SetID, ask the checks and convert the answer. Progress flows the
 * other way: the constructor subscribes to the event hub and passes the records on to the
 * broadcaster, whether or not a call is waiting. No set or report is kept here, so the checks must
 * outlive the service.
 */
#include "api/cert_check_service.h"

#include "api/file_names.h"
#include "api/methods.h"
#include "api/shell.h"
#include "app/hooks/cert_checks.h"
#include "app/shared/errors.h"
#include "domain/certcheck/errors.h"
#include "l10n/lang.h"

namespace dravo::api {
namespace {

// Longer set names keep their start and end around "_".
constexpr std::size_t kFileNameLimit = 120;

// Shared tail of Get and Save, so both answer with the next run filled in. The next run is looked
// up by the id of the returned entry, not by the one the caller sent. An error passes through
// unchanged, before the entry is touched.
l10n::Result<CertSetDTO> Converted(l10n::Result<vault::CertSetEntry> entry,
                                   app::CertChecks& checks) {
  if (!entry) return std::unexpected(entry.error());
  return WithNextRun(ToCertSetDTO(*entry), checks.NextRun(entry->id));
}

}  // namespace

// The order matters: a name of punctuation only, such as "!!! ...", is empty after cleaning and
// gets the localized base name, and only then is the length cut. The limit covers the name part
// alone: 130 letters become 59 + "_" + 60 = 120, and the English suffix with date and extension
// brings the file name to 149.
std::string CertReportFileName(std::string_view set_name, base::Time checked_at) {
  std::string name = CleanFilePart(set_name);
  if (name.empty()) name = l10n::T("api.certcheck-service.file-base");
  name = ShortenFilePart(std::move(name), kFileNameLimit);
  return l10n::T("api.certcheck-service.file-name",
                 {{"name", name}, {"date", LocalDay(checked_at)}});
}

// The subscription captures the broadcaster's address and not `this`, so the broadcaster has to
// outlive progress_. That member is declared last and is therefore destroyed first.
CertCheckService::CertCheckService(app::CertChecks& checks, base::EventHub& events,
                                   Broadcaster& broadcast, FileSaver* saver)
    : checks_(checks),
      saver_(saver),
      progress_(events.Subscribe<app::CertCheckProgress>(
          [to = &broadcast](const app::CertCheckProgress& progress) {
            EmitValue(*to, kCertCheckProgressEvent, ToCertCheckProgressDTO(progress));
          })) {}

l10n::Result<std::vector<CertSetNodeDTO>> CertCheckService::Tree(const base::Context& ctx) const {
  auto tree = checks_.Tree(ctx);
  if (!tree) {
    // Having no workspace open is an ordinary state for the tree view, so it becomes an empty
    // list. Get and Run pass the same error on.
    if (tree.error().Is(app::kNoWorkspace)) return std::vector<CertSetNodeDTO>{};
    return std::unexpected(tree.error());
  }
  return ToCertSetNodeDTOs(*tree);
}

l10n::Result<CertSetDTO> CertCheckService::Get(const base::Context& ctx,
                                               const std::string& id) const {
  return Converted(checks_.Get(ctx, certcheck::SetID(id)), checks_);
}

CertSetDTO CertCheckService::Draft() const {
  // The draft skips WithNextRun: it carries a schedule, but its nextRunAt stays empty until it is
  // saved. The default name is in the language set at the time of the call.
  return ToCertSetDTO(checks_.Draft(l10n::T("api.certcheck-service.default-name")));
}

l10n::Result<CertSetDTO> CertCheckService::Save(const base::Context& ctx, const std::string& folder,
                                                const CertSetDTO& set, bool overwrite) const {
  vault::CertSetEntry entry = FromCertSetDTO(set);
  // Only the chosen branch is evaluated, so the entry is moved from once. Save refuses an entry
  // whose revision is out of date; Overwrite replaces the stored set regardless.
  return Converted(overwrite ? checks_.Overwrite(ctx, folder, std::move(entry))
                             : checks_.Save(ctx, folder, std::move(entry)),
                   checks_);
}

l10n::Result<void> CertCheckService::Delete(const base::Context& ctx, const std::string& id) const {
  return checks_.Delete(ctx, certcheck::SetID(id));
}

l10n::Result<void> CertCheckService::Move(const base::Context& ctx, const std::string& id,
                                          const std::string& folder) const {
  return checks_.Move(ctx, certcheck::SetID(id), folder);
}

l10n::Result<std::string> CertCheckService::CreateFolder(const base::Context& ctx,
                                                         const std::string& parent,
                                                         const std::string& name) const {
  return checks_.CreateFolder(ctx, parent, name);
}

l10n::Result<std::string> CertCheckService::RenameFolder(const base::Context& ctx,
                                                         const std::string& folder,
                                                         const std::string& name) const {
  return checks_.RenameFolder(ctx, folder, name);
}

l10n::Result<std::string> CertCheckService::MoveFolder(const base::Context& ctx,
                                                       const std::string& folder,
                                                       const std::string& parent) const {
  return checks_.MoveFolder(ctx, folder, parent);
}

l10n::Result<void> CertCheckService::DeleteFolder(const base::Context& ctx,
                                                  const std::string& folder) const {
  return checks_.DeleteFolder(ctx, folder);
}

CertCatalogDTO CertCheckService::Catalog() const { return ToCertCatalogDTO(checks_.Catalog()); }

l10n::Result<std::optional<CertSnapshotDTO>> CertCheckService::Run(const base::Context& ctx,
                                                                   const std::string& id) const {
  auto snapshot = checks_.Run(ctx, certcheck::SetID(id));
  if (!snapshot) {
    // Cancelling is something the user asked for, so it is answered with null instead of an error.
    // The test has to come before the general error return, or a cancelled run would show up as a
    // failed one.
    if (l10n::IsCanceled(snapshot.error())) return std::nullopt;
    return std::unexpected(snapshot.error());
  }
  auto dto = ToCertSnapshotDTO(*snapshot);
  if (!dto) return std::unexpected(dto.error());
  // The move hands the whole report over to the optional inside the result; returning *dto as it
  // stands would copy it.
  return std::move(*dto);
}

void CertCheckService::Cancel(const std::string& id) const { checks_.Cancel(certcheck::SetID(id)); }

void CertCheckService::CancelRefresh() const { checks_.CancelRefresh(); }

std::optional<CertCheckProgressDTO> CertCheckService::Progress(const std::string& id) const {
  auto progress = checks_.Progress(certcheck::SetID(id));
  if (!progress) return std::nullopt;
  return ToCertCheckProgressDTO(*progress);
}

l10n::Result<std::optional<CertSnapshotDTO>> CertCheckService::LastReport(
    const base::Context& ctx, const std::string& id) const {
  auto snapshot = checks_.LastReport(ctx, certcheck::SetID(id));
  if (!snapshot) {
    // Only the "no snapshot" error becomes null. A stored report that cannot be decoded still
    // fails, in the conversion below, so null never hides a damaged one.
    if (snapshot.error().Is(certcheck::kNoSnapshot)) return std::nullopt;
    return std::unexpected(snapshot.error());
  }
  auto dto = ToCertSnapshotDTO(*snapshot);
  if (!dto) return std::unexpected(dto.error());
  return std::move(*dto);
}

l10n::Result<CertStoresRefreshDTO> CertCheckService::RefreshStores(const base::Context& ctx) const {
  auto refreshed = checks_.RefreshStores(ctx);
  // Stores that could not be loaded are not an error of the call: they arrive inside the record,
  // as does the canceled flag, and the conversion puts them into words. That is why there is no
  // null answer as in Run.
  if (!refreshed) return std::unexpected(refreshed.error());
  return ToCertStoresRefreshDTO(*refreshed);
}

l10n::Result<std::optional<SavedFile>> CertCheckService::ExportHTML(const base::Context& ctx,
                                                                    const std::string& id) const {
  // The page is built before the dialog opens, so a set without a report fails before the user is
  // asked for a place. It also means that a missing saver is noticed only after the page was
  // built.
  auto page = checks_.ReportHTML(ctx, certcheck::SetID(id));
  if (!page) return std::unexpected(page.error());
  return SaveHTMLReport(saver_, l10n::T("api.certcheck-service.save-report"),
                        CertReportFileName(page->set_name, page->checked_at), page->html);
}

// The lambdas keep `this`, so the service must live as long as calls can arrive through `methods`.
// Their parameters follow the order of the JSON argument array: changing the order or a type here
// changes what the front end has to send.
void CertCheckService::Bind(Methods& methods) {
  using Ctx = const base::Context&;
  using S = std::string;
  const S k(kServiceName);
  methods.Bind(k, "ServiceName", [](Ctx) { return l10n::Result<S>(S(kServiceName)); });
  methods.Bind(k, "Tree", [this](Ctx ctx) { return Tree(ctx); });
  methods.Bind(k, "Get", [this](Ctx ctx, S id) { return Get(ctx, id); });
  methods.Bind(k, "Draft", [this](Ctx) { return l10n::Result<CertSetDTO>(Draft()); });
  methods.Bind(k, "Save", [this](Ctx ctx, S folder, CertSetDTO set, bool overwrite) {
    return Save(ctx, folder, set, overwrite);
  });
  methods.Bind(k, "Delete", [this](Ctx ctx, S id) { return Delete(ctx, id); });
  methods.Bind(k, "Move", [this](Ctx ctx, S id, S folder) { return Move(ctx, id, folder); });
  methods.Bind(k, "CreateFolder",
               [this](Ctx ctx, S parent, S name) { return CreateFolder(ctx, parent, name); });
  methods.Bind(k, "RenameFolder",
               [this](Ctx ctx, S folder, S name) { return RenameFolder(ctx, folder, name); });
  methods.Bind(k, "MoveFolder",
               [this](Ctx ctx, S folder, S parent) { return MoveFolder(ctx, folder, parent); });
  methods.Bind(k, "DeleteFolder", [this](Ctx ctx, S folder) { return DeleteFolder(ctx, folder); });
  methods.Bind(k, "Catalog", [this](Ctx) { return l10n::Result<CertCatalogDTO>(Catalog()); });
  // Run and RefreshStores return only when their work has ended, so these two go through BindLong
  // and the others through Bind.
  methods.BindLong(k, "Run", [this](Ctx ctx, S id) { return Run(ctx, id); });
  // The member returns nothing, so the lambda supplies an empty success, which reaches the caller
  // as empty text, also when nothing was running.
  methods.Bind(k, "Cancel", [this](Ctx, S id) {
    Cancel(id);
    return l10n::Result<void>();
  });
  methods.Bind(k, "CancelRefresh", [this](Ctx) {
    CancelRefresh();
    return l10n::Result<void>();
  });
  methods.Bind(k, "Progress", [this](Ctx, S id) {
    return l10n::Result<std::optional<CertCheckProgressDTO>>(Progress(id));
  });
  methods.Bind(k, "LastReport", [this](Ctx ctx, S id) { return LastReport(ctx, id); });
  methods.BindLong(k, "RefreshStores", [this](Ctx ctx) { return RefreshStores(ctx); });
  methods.Bind(k, "ExportHTML", [this](Ctx ctx, S id) { return ExportHTML(ctx, id); });
}

}  // namespace dravo::api
