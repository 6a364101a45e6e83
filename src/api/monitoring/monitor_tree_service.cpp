// The catalogue's monitors and folders towards the monitoring page.

#include <utility>

#include "api/methods.h"
#include "api/monitoring/monitoring_service.h"
#include "app/monitoring/monitoring_engine.h"
#include "app/shared/errors.h"

namespace dravo::api {

namespace {

// Carries a catalogue answer over to the page's type: an error passes through unchanged and
// convert runs only on a held value, so a converter need not deal with failure. The return type
// follows from what convert gives back, which lets one template serve any pair of types.
template <class T, class F>
auto Converted(l10n::Result<T> result, F convert) -> l10n::Result<decltype(convert(*result))> {
  if (!result) return std::unexpected(result.error());
  return convert(*result);
}

}  // namespace

// Without an open workspace the page gets an empty tree rather than an error, so it can show
// itself before anything is opened. Each other failure reaches the caller as it came.
l10n::Result<std::vector<MonitorNodeDTO>> MonitorTreeService::Tree(const base::Context& ctx) const {
  auto tree = engine_.Catalogue().Monitors().Addressed(ctx);
  if (!tree) {
    // This test must stand before the general return below, which would otherwise report the
    // missing workspace as a failure.
    if (tree.error().Is(app::kNoWorkspace)) return std::vector<MonitorNodeDTO>{};
    return std::unexpected(tree.error());
  }
  return ToMonitorNodeDTOs(*tree);
}

l10n::Result<MonitorDTO> MonitorTreeService::Get(const base::Context& ctx,
                                                 const std::string& id) const {
  return Converted(engine_.Catalogue().Monitors().Get(ctx, uptime::MonitorID(id)), ToMonitorDTO);
}

// The overwrite flag picks which catalogue call stores the entry; both take the same folder and
// entry. The answer is built from what the catalogue returned, not from the monitor passed in, so
// the caller should go on with the returned one.
l10n::Result<MonitorDTO> MonitorTreeService::Save(const base::Context& ctx,
                                                  const std::string& folder,
                                                  const MonitorDTO& monitor, bool overwrite) const {
  vault::MonitorEntry entry = FromMonitorDTO(monitor);
  // Both branches move from entry, but only one of them runs. After this statement entry must not
  // be read again.
  auto saved = overwrite ? engine_.Catalogue().Monitors().Overwrite(ctx, folder, std::move(entry))
                         : engine_.Catalogue().Monitors().Save(ctx, folder, std::move(entry));
  return Converted(std::move(saved), ToMonitorDTO);
}

l10n::Result<void> MonitorTreeService::Delete(const base::Context& ctx,
                                              const std::string& id) const {
  return engine_.Catalogue().Monitors().Delete(ctx, uptime::MonitorID(id));
}

l10n::Result<void> MonitorTreeService::Move(const base::Context& ctx, const std::string& id,
                                            const std::string& folder) const {
  return engine_.Catalogue().Monitors().Move(ctx, uptime::MonitorID(id), folder);
}

l10n::Result<std::string> MonitorTreeService::CreateFolder(const base::Context& ctx,
                                                           const std::string& parent,
                                                           const std::string& name) const {
  return engine_.Catalogue().Monitors().CreateFolder(ctx, parent, name);
}

l10n::Result<std::string> MonitorTreeService::RenameFolder(const base::Context& ctx,
                                                           const std::string& folder,
                                                           const std::string& name) const {
  return engine_.Catalogue().Monitors().RenameFolder(ctx, folder, name);
}

l10n::Result<std::string> MonitorTreeService::MoveFolder(const base::Context& ctx,
                                                         const std::string& folder,
                                                         const std::string& parent) const {
  return engine_.Catalogue().Monitors().MoveFolder(ctx, folder, parent);
}

l10n::Result<void> MonitorTreeService::DeleteFolder(const base::Context& ctx,
                                                    const std::string& folder) const {
  return engine_.Catalogue().Monitors().DeleteFolder(ctx, folder);
}

// Each handler captures this, so the service has to stay alive, at the same address, for as long
// as the handlers may be called. Arguments reach a handler by position, which makes the order of a
// lambda's parameters part of the contract with the front end.
void MonitorTreeService::Bind(Methods& methods, const std::string& k) {
  using Ctx = const base::Context&;
  using S = std::string;
  methods.Bind(k, "Tree", [this](Ctx ctx) { return Tree(ctx); });
  methods.Bind(k, "Get", [this](Ctx ctx, S id) { return Get(ctx, id); });
  methods.Bind(k, "Save", [this](Ctx ctx, S folder, MonitorDTO monitor, bool overwrite) {
    return Save(ctx, folder, monitor, overwrite);
  });
  methods.Bind(k, "Delete", [this](Ctx ctx, S id) { return Delete(ctx, id); });
  // Both arguments are strings, so swapping them would still compile: the monitor's id comes
  // first, the folder second.
  methods.Bind(k, "Move", [this](Ctx ctx, S id, S folder) { return Move(ctx, id, folder); });
  methods.Bind(k, "CreateFolder",
               [this](Ctx ctx, S parent, S name) { return CreateFolder(ctx, parent, name); });
  methods.Bind(k, "RenameFolder",
               [this](Ctx ctx, S folder, S name) { return RenameFolder(ctx, folder, name); });
  // The folder to move comes first and its new parent second, the reverse of CreateFolder, which
  // takes the parent first.
  methods.Bind(k, "MoveFolder",
               [this](Ctx ctx, S folder, S parent) { return MoveFolder(ctx, folder, parent); });
  methods.Bind(k, "DeleteFolder", [this](Ctx ctx, S folder) { return DeleteFolder(ctx, folder); });
}

}  // namespace dravo::api
