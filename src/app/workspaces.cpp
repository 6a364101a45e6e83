// Opening, switching and closing the workspace of the runtime.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "app/breakpoints/breakpoints.h"
#include "app/hooks/cert_checks.h"
#include "app/hooks/chains.h"
#include "app/mockservers/mock_servers.h"
#include "app/monitoring/monitoring.h"
#include "app/monitoring_session.h"
#include "app/proxy_controller.h"
#include "app/runtime.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "base/strings.h"
#include "domain/traffic/id.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/layout.h"
#include "platform/storage/vault/legacy.h"
#include "platform/storage/vault/manifest.h"

namespace dravo::app {

std::optional<workspace::Workspace> Runtime::Current() const {
  auto session = Session();
  if (!session) return std::nullopt;
  return (*session)->Workspace();
}

l10n::Result<workspace::Workspace> Runtime::OpenWorkspace(const base::Context& ctx,
                                                          std::string_view folder) {
  const std::string directory = base::CleanPath(base::TrimSpace(folder));
  if (auto checked = workspace::CheckDirectory(directory, paths_.home.string()); !checked) {
    return std::unexpected(checked.error());
  }
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::unexpected(kFolderMissing);
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Os("stat", directory, errno),
                                             "core.workspaces.error.check-folder",
                                             {{"path", directory}}));
  }
  if (!S_ISDIR(info.st_mode)) return std::unexpected(kNotFolder);

  auto record = vault::ReadWorkspace(directory);
  if (!record) {
    if (!record.error().Is(workspace::kNotWorkspace)) return std::unexpected(record.error());
    record = AdoptFolder(directory);
    if (!record) return std::unexpected(record.error());
  }
  return Activate(ctx, false, std::move(*record));
}

l10n::Result<workspace::Workspace> Runtime::AdoptFolder(const std::string& folder) {
  auto record = workspace::New(traffic::NewID().String(), workspace::NameFromDirectory(folder),
                               folder, now_());
  if (!record) return std::unexpected(record.error());
  if (auto written =
          vault::WriteWorkspace(record->id, record->name, record->directory, record->created_at,
                                record->capture.mode, record->capture.hosts);
      !written) {
    return std::unexpected(written.error());
  }
  logger_.Info("folder turned into workspace", {{"directory", folder}});
  return record;
}

l10n::Result<workspace::Workspace> Runtime::Activate(const base::Context& ctx, bool created,
                                                     workspace::Workspace record) {
  std::lock_guard switching(switching_);
  if (auto open = Session(); open && (*open)->Workspace().directory == record.directory) {
    auto current = (*open)->Workspace();
    Remember(current);
    return current;
  }

  machine::Workspace local = machine_->For(record.directory);
  auto state = LocalState(local, record.directory, created);
  if (!state) logger_.Warn("read local workspace state", {{"error", state.error()}});
  record.trusted = state && state->trusted;

  SessionHooks hooks{
      .local = local,
      .logger = logger_,
      .events = events_,
      .subsystems = subsystems_,
      .paused = [this](const traffic::ID& id) { return HoldsExchange(id); },
      .retention = [this] { return TrafficRetentionPolicy(); },
  };
  auto session = app::Session::Open(ctx, record, std::move(hooks));
  if (!session) return std::unexpected(session.error());

  if (auto stopped = mock_servers_->StopAll(ctx); !stopped) {
    logger_.Warn("stop mock servers of previous workspace", {{"error", stopped.error()}});
  }
  monitoring_->Stop();
  cert_checks_->Stop();
  chains_->Stop();
  auto previous = Swap(*session);
  breakpoints_->ReleaseAll();
  cert_checks_->Resume();
  chains_->Resume();
  mock_servers_->ResetJournal();
  mock_servers_->StopForeign(session->get());
  if (previous) {
    if (auto closed = previous->Close(); !closed) {
      logger_.Warn("close previous workspace", {{"error", closed.error()}});
    }
  }
  Remember(record);
  logger_.Info("workspace opened", {{"name", record.name}, {"directory", record.directory}});
  AutostartProxy(ctx);
  mock_servers_->Restore(ctx);
  monitoring_->Start(ctx, (*session)->SharedCore());
  cert_checks_->Start(ctx, (*session)->SharedCore());
  return record;
}

l10n::Result<machine::State> Runtime::LocalState(const machine::Workspace& local,
                                                 const std::string& folder, bool created) {
  if (local.Known()) {
    auto read = local.Read();
    if (read.error) return std::unexpected(*read.error);
    return read.state;
  }
  // The folder's first use on this machine: trusted when made here or opened here before.
  const bool trusted = created || WasOpened(folder);
  return local.Update([&](machine::State& state) {
    state.trusted = trusted;
    if (!trusted) return;
    // What older versions kept inside the service folder moves to this machine's state;
    // legacy files that fail to read are passed over.
    if (auto legacy = vault::ReadLegacyLocalState(folder); !legacy.error) {
      state.active_environment = legacy.value.active_environment;
      for (const auto& [id, server] : legacy.value.mock_servers) {
        state.mock_servers[id] = machine::LocalMockServer{.running = server.running,
                                                          .network = server.network,
                                                          .chaos_profile = server.chaos_profile};
      }
    }
    if (auto breakpoints = vault::ReadLegacyBreakpoints(folder); !breakpoints.error) {
      if (auto saved = local.SaveBreakpoints(breakpoints.value); !saved) {
        logger_.Warn("move workspace breakpoints", {{"error", saved.error()}});
      }
    }
  });
}

bool Runtime::WasOpened(const std::string& folder) const {
  const std::string cleaned = base::CleanPath(folder);
  for (const auto& entry : recent_->List()) {
    if (base::CleanPath(entry.directory) == cleaned) return true;
  }
  return false;
}

void Runtime::Remember(const workspace::Workspace& record) {
  auto remembered = recent_->Remember(
      workspace::Recent{.directory = record.directory, .name = record.name, .opened_at = now_()});
  if (!remembered) logger_.Warn("update recent workspaces", {{"error", remembered.error()}});
}

void Runtime::AutostartProxy(const base::Context& ctx) {
  if (!config_->Current().proxy.auto_start) return;
  if (proxy_->State().running) return;
  auto session = Session();
  if (!session || !(*session)->Core().Trusted()) return;
  if (auto started = proxy_->StartContext(ctx); started.error) {
    logger_.Error("proxy autostart", {{"error", *started.error}});
  }
}

l10n::Result<void> Runtime::CloseWorkspace(const base::Context& ctx) {
  std::lock_guard switching(switching_);
  if (!Session()) return {};
  if (auto stopped = proxy_->Stop(ctx); stopped.error) {
    return std::unexpected(l10n::Error::Wrap(*stopped.error, "core.workspaces.error.stop-proxy"));
  }
  if (auto stopped = mock_servers_->StopAll(ctx); !stopped) {
    return std::unexpected(
        l10n::Error::Wrap(stopped.error(), "core.workspaces.error.stop-mock-servers"));
  }
  mock_servers_->ResetJournal();
  monitoring_->Stop();
  cert_checks_->Stop();
  chains_->Stop();
  auto detached = Swap(nullptr);
  cert_checks_->Resume();
  chains_->Resume();
  mock_servers_->StopForeign(nullptr);
  logger_.Info("workspace closed", {{"directory", detached->Workspace().directory}});
  return detached->Close();
}

std::string Runtime::DefaultWorkspacesLocation() const {
  auto configured = config_->Current().workspaces_location;
  if (!configured.empty()) return configured;
  return (paths_.home / "Documents" / "Varnholt").string();
}

PlannedWorkspace Runtime::PlanWorkspace(std::string_view parent, std::string_view name) const {
  if (auto valid = workspace::ValidateName(name); !valid)
    return {.folder = {}, .error = valid.error()};
  if (base::TrimSpace(parent).empty()) return {.folder = {}, .error = workspace::kDirectoryUnset};
  const std::string folder_name = vault::Slugify(base::TrimSpace(name));
  PlannedWorkspace planned{
      .folder =
          (std::filesystem::path(base::CleanPath(base::TrimSpace(parent))) / folder_name).string(),
      .error = std::nullopt};
  if (auto checked = workspace::CheckDirectory(planned.folder, paths_.home.string()); !checked) {
    planned.error = checked.error();
    return planned;
  }
  if (vault::IsWorkspace(planned.folder)) {
    planned.error = kWorkspaceExists;
    return planned;
  }
  auto empty = vault::IsEmptyDirectory(planned.folder);
  if (!empty) {
    planned.error = empty.error();
  } else if (!*empty) {
    planned.error = workspace::kDirectoryTaken;
  }
  return planned;
}

l10n::Result<workspace::Workspace> Runtime::CreateWorkspace(const base::Context& ctx,
                                                            std::string_view parent,
                                                            std::string_view name) {
  auto planned = PlanWorkspace(parent, name);
  if (planned.error) return std::unexpected(*planned.error);
  auto record =
      workspace::New(traffic::NewID().String(), base::TrimSpace(name), planned.folder, now_());
  if (!record) return std::unexpected(record.error());
  if (auto written =
          vault::WriteWorkspace(record->id, record->name, record->directory, record->created_at,
                                record->capture.mode, record->capture.hosts);
      !written) {
    return std::unexpected(written.error());
  }
  const std::string location = base::CleanPath(base::TrimSpace(parent));
  if (auto saved = config_->Update([&](config::Config& c) { c.workspaces_location = location; });
      !saved) {
    logger_.Warn("remember folder for new workspaces", {{"error", saved.error()}});
  }
  return Activate(ctx, true, std::move(*record));
}

l10n::Result<workspace::Workspace> Runtime::TrustWorkspace(const base::Context& ctx) {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  if (auto trusted = (*session)->Core().Trust(); !trusted) {
    return std::unexpected(trusted.error());
  }
  logger_.Info("workspace marked trusted", {{"directory", (*session)->Workspace().directory}});
  mock_servers_->Restore(ctx);
  monitoring_->Reload();
  cert_checks_->ReloadSchedule();
  return (*session)->Workspace();
}

l10n::Result<workspace::Workspace> Runtime::RenameWorkspace(std::string_view name) {
  auto session = Session();
  if (!session) return std::unexpected(session.error());
  auto renamed = (*session)->Rename(name);
  if (!renamed) return std::unexpected(renamed.error());
  if (auto updated = recent_->Rename(renamed->directory, renamed->name); !updated) {
    logger_.Warn("update name in recent workspaces", {{"error", updated.error()}});
  }
  return renamed;
}

std::vector<RecentWorkspace> Runtime::RecentWorkspaces() const {
  std::vector<RecentWorkspace> out;
  for (auto& entry : recent_->List()) {
    RecentWorkspace item;
    static_cast<workspace::Recent&>(item) = entry;
    item.available = vault::IsWorkspace(entry.directory);
    std::error_code error;
    item.folder_exists = item.available || std::filesystem::is_directory(entry.directory, error);
    out.push_back(std::move(item));
  }
  return out;
}

l10n::Result<void> Runtime::ForgetWorkspace(std::string_view folder) {
  return recent_->Forget(base::CleanPath(folder));
}

void Runtime::RestoreLastWorkspace(const base::Context& ctx) {
  if (!config_->Current().reopen_last_workspace) return;
  auto last = recent_->Last();
  if (!last) return;
  if (auto opened = OpenWorkspace(ctx, last->directory); !opened) {
    logger_.Warn("open last workspace",
                 {{"directory", last->directory}, {"error", opened.error()}});
  }
}

}  // namespace dravo::app
