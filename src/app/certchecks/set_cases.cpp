#include "app/certchecks/set_cases.h"

#include "app/certchecks/catalog.h"
#include "base/strings.h"
#include "domain/certcheck/errors.h"
#include "domain/traffic/id.h"
#include "platform/certcheck/report.h"
#include "platform/certreport/certreport.h"

namespace dravo::app {

const l10n::Error kCertNoReport =
    l10n::Error::Sentinel("core.certchecks-scenarios.error.no-report");
const l10n::Error kCertReportStale =
    l10n::Error::Sentinel("core.certchecks-scenarios.error.report-stale");

l10n::Error CertReadReportError(const l10n::Error& cause) {
  return l10n::Error::Wrap(cause, "core.certchecks-scenarios.error.read-report");
}

namespace {

certcheck::SetID NewSetID() { return certcheck::SetID(traffic::NewID().String()); }

// The identifiers of the sets in `folder` or below it, in list order.
std::vector<certcheck::SetID> SetsWithin(const std::vector<vault::CertSetEntry>& entries,
                                         std::string_view folder) {
  const std::string below = std::string(folder) + "/";
  std::vector<certcheck::SetID> ids;
  for (const auto& entry : entries)
    if (entry.folder == folder || entry.folder.starts_with(below)) ids.push_back(entry.id);
  return ids;
}

}  // namespace

std::vector<CertSetNode> CertSetCases::Nodes(
    const std::vector<certcheck::Node>& nodes,
    const std::map<certcheck::SetID, certcheck::Snapshot>& headlines,
    const std::set<std::string>& running) const {
  std::vector<CertSetNode> out;
  out.reserve(nodes.size());
  for (const auto& node : nodes) {
    CertSetNode made{.id = node.id,
                     .kind = node.kind,
                     .name = node.name,
                     .path = node.path,
                     .hosts = node.hosts,
                     .schedule = node.schedule,
                     .next_run_at = {},
                     .next_run_reason = {},
                     .snapshot = std::nullopt,
                     .running = false,
                     .children = Nodes(node.children, headlines, running)};
    if (node.kind == certcheck::NodeKind(certcheck::kNodeSet)) {
      const certcheck::SetID id(node.id);
      if (auto at = headlines.find(id); at != headlines.end()) made.snapshot = at->second;
      made.running = running.contains(node.id);
      CertNextRun next = deps_.next_run(id);
      made.next_run_at = next.at;
      made.next_run_reason = std::move(next.reason);
    }
    out.push_back(std::move(made));
  }
  return out;
}

l10n::Result<std::vector<CertSetNode>> CertSetCases::Tree(const base::Context& ctx) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  auto tree = (*ws)->CertSets().Tree(ctx);
  if (!tree) return std::unexpected(tree.error());
  std::map<certcheck::SetID, certcheck::Snapshot> headlines;
  if (certcheck::Snapshots* runs = (*ws)->CertRuns()) {
    auto read = runs->Headlines(ctx);
    if (!read) return std::unexpected(read.error());
    headlines = std::move(*read);
  }
  return Nodes(*tree, headlines, deps_.running((*ws)->Workspace().id));
}

l10n::Result<vault::CertSetEntry> CertSetCases::Get(const base::Context& ctx,
                                                    const certcheck::SetID& id) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  return (*ws)->CertSets().Get(ctx, id);
}

vault::CertSetEntry CertSetCases::Draft(std::string name) {
  vault::CertSetEntry draft;
  draft.id = NewSetID();
  draft.name = std::move(name);
  draft.min_android_api = 24;
  draft.min_ios = "15";
  draft.expiry_warn_days = certcheck::kDefaultExpiryWarnDays;
  draft.schedule = certcheck::Schedule{
      .every = certcheck::Every(certcheck::kEveryDay), .at = "09:00", .weekday = 0};
  return draft;
}

void CertSetCases::RecordEditor(const base::Context& ctx, const certcheck::SetID& id) const {
  const MonitoringDeps& m = *deps_.monitoring;
  if (!m.record_editor || !m.editor) return;
  const std::string editor(base::TrimSpace(m.editor(ctx)));
  if (editor.empty()) return;
  if (auto recorded = m.record_editor(ctx, kEditedCertSet, {id.String()}, editor, m.now());
      !recorded) {
    m.logger.Warn("record the editor of a change",
                  {{"kind", std::string(kEditedCertSet)}, {"error", recorded.error()}});
  }
}

l10n::Result<vault::CertSetEntry> CertSetCases::Store(const base::Context& ctx,
                                                      std::string_view folder,
                                                      vault::CertSetEntry entry,
                                                      bool check_revision) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  // The catalogue judges the versions as the user chose them, before the store normalises.
  if (auto known = CheckCatalog(entry); !known) return std::unexpected(known.error());
  if (entry.id.String().empty()) entry.id = NewSetID();
  vault::CertSets& sets = (*ws)->CertSets();
  auto saved = check_revision ? sets.Save(ctx, folder, entry) : sets.Overwrite(ctx, folder, entry);
  if (!saved) return std::unexpected(saved.error());
  RecordEditor(ctx, saved->id);
  deps_.reload_schedule();
  return saved;
}

l10n::Result<vault::CertSetEntry> CertSetCases::Save(const base::Context& ctx,
                                                     std::string_view folder,
                                                     vault::CertSetEntry entry) const {
  return Store(ctx, folder, std::move(entry), true);
}

l10n::Result<vault::CertSetEntry> CertSetCases::Overwrite(const base::Context& ctx,
                                                          std::string_view folder,
                                                          vault::CertSetEntry entry) const {
  return Store(ctx, folder, std::move(entry), false);
}

l10n::Result<void> CertSetCases::Delete(const base::Context& ctx,
                                        const certcheck::SetID& id) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  if (auto deleted = (*ws)->CertSets().Delete(ctx, id); !deleted) return deleted;
  deps_.cancel_and_wait((*ws)->Workspace().id, {id});
  deps_.reload_schedule();
  certcheck::Snapshots* runs = (*ws)->CertRuns();
  if (runs == nullptr) return {};
  return runs->ForgetSnapshots(ctx.WithoutCancel(), {id});
}

l10n::Result<void> CertSetCases::Move(const base::Context& ctx, const certcheck::SetID& id,
                                      std::string_view folder) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  if (auto moved = (*ws)->CertSets().Move(ctx, id, folder); !moved) return moved;
  deps_.reload_schedule();
  return {};
}

l10n::Result<std::string> CertSetCases::CreateFolder(const base::Context& ctx,
                                                     std::string_view parent,
                                                     std::string_view name) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  return (*ws)->CertSets().CreateFolder(ctx, parent, name);
}

l10n::Result<std::string> CertSetCases::RenameFolder(const base::Context& ctx,
                                                     std::string_view folder,
                                                     std::string_view name) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  return (*ws)->CertSets().RenameFolder(ctx, folder, name);
}

l10n::Result<std::string> CertSetCases::MoveFolder(const base::Context& ctx,
                                                   std::string_view folder,
                                                   std::string_view parent) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  return (*ws)->CertSets().MoveFolder(ctx, folder, parent);
}

l10n::Result<void> CertSetCases::DeleteFolder(const base::Context& ctx,
                                              std::string_view folder) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  vault::CertSets& sets = (*ws)->CertSets();
  auto entries = sets.List(ctx);
  if (!entries) return std::unexpected(entries.error());
  const std::vector<certcheck::SetID> ids = SetsWithin(*entries, folder);
  if (auto deleted = sets.DeleteFolder(ctx, folder); !deleted) return deleted;
  deps_.cancel_and_wait((*ws)->Workspace().id, ids);
  deps_.reload_schedule();
  certcheck::Snapshots* runs = (*ws)->CertRuns();
  if (runs == nullptr || ids.empty()) return {};
  return runs->ForgetSnapshots(ctx.WithoutCancel(), ids);
}

l10n::Result<certcheck::Snapshot> CertSetCases::LastReport(const base::Context& ctx,
                                                           const certcheck::SetID& id) const {
  auto ws = deps_.workspace();
  if (!ws) return std::unexpected(ws.error());
  certcheck::Snapshots* runs = (*ws)->CertRuns();
  if (runs == nullptr) return std::unexpected(certcheck::kNoSnapshot);
  return runs->Snapshot(ctx, id);
}

l10n::Result<CertReportFile> CertSetCases::ReportHTML(const base::Context& ctx,
                                                      const certcheck::SetID& id) const {
  auto entry = Get(ctx, id);
  if (!entry) return std::unexpected(entry.error());
  auto snapshot = LastReport(ctx, id);
  if (!snapshot) {
    if (snapshot.error().Is(certcheck::kNoSnapshot)) return std::unexpected(kCertNoReport);
    return std::unexpected(snapshot.error());
  }
  if (snapshot->Stale()) return std::unexpected(kCertReportStale);
  certcheck::Report report;
  if (auto decoded = base::json::Unmarshal(snapshot->report, report); !decoded) {
    return std::unexpected(CertReadReportError(l10n::Error::Plain(decoded.error().message)));
  }
  const Product& product = deps_.monitoring->product;
  auto page = certreport::Render(product.name, product.version, report);
  if (!page) return std::unexpected(page.error());
  return CertReportFile{
      .set_name = entry->name, .checked_at = snapshot->checked_at, .html = std::move(*page)};
}

}  // namespace dravo::app
