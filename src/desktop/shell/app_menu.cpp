/*
 * Builds the application menu as a tree of items and keeps a copy whose disabled items and recent
 * workspaces follow the open workspace. Build creates the tree with freshly looked-up labels,
 * stores it under the lock and has FillLocked set the changing parts. Refresh refills the stored
 * tree and installs a copy, while Rebuild starts again from Build. Clicks on action items send a
 * command through deps_.send. FillLocked finds items by position, so the position constants must
 * agree with the order in Build.
 */
#include "desktop/shell/app_menu.h"

#include <fmt/core.h>

#include "l10n/lang.h"

namespace dravo::desktop {

namespace {

constexpr std::size_t kMaxRecent = 10;

struct Section {
  const char* name;
  const char* key;
};
// The order sets the shortcuts: traffic gets CmdOrCtrl+1 and settings CmdOrCtrl+7. A tenth entry
// would ask for CmdOrCtrl+10, which is no single digit key.
constexpr Section kSections[] = {
    {"traffic", "app.section.traffic"},       {"api-client", "app.section.api-client"},
    {"mocks", "app.section.mocks"},           {"mock-servers", "app.section.mock-servers"},
    {"monitoring", "app.section.monitoring"}, {"notes", "app.section.notes"},
    {"settings", "app.section.settings"}};

// Positions in the built menu.
constexpr std::size_t kFile = 0;
constexpr std::size_t kView = 2;
// Separators count too: the one after close-tab is 2, so open-recent lands on 5 and rename on 7.
// An item inserted in Build without a change here would make FillLocked disable or fill the wrong
// one.
enum FileItem : std::size_t {
  kNewRequest = 0,
  kCloseTab = 1,
  kOpenRecent = 5,
  kRename = 7,
  kCloseWorkspace = 8
};

app::Command Cmd(std::string name, std::string section = {}, std::string directory = {}) {
  app::Command command;
  command.name = std::move(name);
  command.section = std::move(section);
  command.directory = std::move(directory);
  return command;
}

MenuItem Separator() {
  MenuItem item;
  item.kind = MenuItem::Kind::kSeparator;
  return item;
}

// Sets no click handler; the item is identified by its role instead.
MenuItem Standard(MenuItem::Role role, const char* key, std::string accelerator = {}) {
  MenuItem item;
  item.kind = MenuItem::Kind::kStandard;
  item.role = role;
  item.label = l10n::T(key, {{"app", "Varnholt Dravo"}});
  item.accelerator = std::move(accelerator);
  return item;
}

MenuItem Submenu(const char* key, std::vector<MenuItem> items,
                 MenuItem::Role role = MenuItem::Role::kNone) {
  MenuItem item;
  item.kind = MenuItem::Kind::kSubmenu;
  item.role = role;
  item.label = l10n::T(key, {{"app", "Varnholt Dravo"}});
  item.items = std::move(items);
  return item;
}

}  // namespace

MenuItem AppMenu::Action(const char* key, std::string accelerator, app::Command command) const {
  // The handler captures copies of the callback and the command, not this, so a click doesn't
  // reach into the AppMenu object.
  auto send = deps_.send;
  MenuItem item;
  item.label = l10n::T(key);
  item.accelerator = std::move(accelerator);
  item.click = [send, command] {
    if (send) send(command);
  };
  return item;
}

std::vector<MenuItem> AppMenu::Build() {
  std::vector<MenuItem> root;
  root.push_back(
      Submenu("menu.file",
              {Action("menu.file.new-request", "CmdOrCtrl+T", Cmd("client.new-request")),
               Action("menu.file.close-tab", "CmdOrCtrl+W", Cmd("client.close-tab")), Separator(),
               Action("menu.file.new-workspace", "CmdOrCtrl+Shift+N", Cmd("workspace.create")),
               Action("menu.file.open-folder", "CmdOrCtrl+O", Cmd("workspace.open")),
               Submenu("menu.file.open-recent", {}), Separator(),
               Action("menu.file.rename", "", Cmd("workspace.rename")),
               Action("menu.file.close-workspace", "CmdOrCtrl+Shift+W", Cmd("workspace.close"))}));
  root.push_back(
      Submenu("menu.edit",
              {Standard(MenuItem::Role::kUndo, "menu.edit.undo", "CmdOrCtrl+Z"),
               Standard(MenuItem::Role::kRedo, "menu.edit.redo", "CmdOrCtrl+Shift+Z"), Separator(),
               Standard(MenuItem::Role::kCut, "menu.edit.cut", "CmdOrCtrl+X"),
               Standard(MenuItem::Role::kCopy, "menu.edit.copy", "CmdOrCtrl+C"),
               Standard(MenuItem::Role::kPaste, "menu.edit.paste", "CmdOrCtrl+V"),
               Standard(MenuItem::Role::kDelete, "menu.edit.delete", "Backspace"), Separator(),
               Standard(MenuItem::Role::kSelectAll, "menu.edit.select-all", "CmdOrCtrl+A")},
              MenuItem::Role::kEditMenu));
  std::vector<MenuItem> view;
  int position = 1;
  for (const Section& section : kSections) {
    view.push_back(Action(section.key, fmt::format("CmdOrCtrl+{}", position++),
                          Cmd("view.open-section", section.name)));
  }
  view.push_back(Separator());
  view.push_back(Standard(MenuItem::Role::kFullScreen, "menu.view.full-screen", "F11"));
  root.push_back(Submenu("menu.view", std::move(view)));
  root.push_back(
      Submenu("menu.window",
              {Standard(MenuItem::Role::kMinimise, "menu.window.minimize", "CmdOrCtrl+M"),
               Standard(MenuItem::Role::kZoom, "menu.window.zoom")},
              MenuItem::Role::kWindowMenu));
  // The tree is complete before the lock is taken. FillLocked works on root_, so it must follow
  // the assignment, and the returned copy is made while the lock is still held.
  std::lock_guard lock(mu_);
  root_ = std::move(root);
  FillLocked();
  return root_;
}

void AppMenu::Refresh() {
  std::vector<MenuItem> menu;
  {
    std::lock_guard lock(mu_);
    // Until the first Build there is no tree to refill, and FillLocked would index into an empty
    // vector.
    if (root_.empty()) return;
    FillLocked();
    menu = root_;
  }
  // Installs the copy after the lock is released, so the callback may call back into the menu.
  if (deps_.install) deps_.install(std::move(menu));
}

// Needed when the interface language changes, since Refresh keeps the labels made by the last
// Build.
void AppMenu::Rebuild() {
  auto menu = Build();
  if (deps_.install) deps_.install(std::move(menu));
}

// Call with mu_ held and root_ built, as the positions are used unchecked. The current and recent
// callbacks run under the lock, so they must not call Build, Refresh or Rebuild.
void AppMenu::FillLocked() {
  const std::optional<std::string> open = deps_.current ? deps_.current() : std::nullopt;
  const bool none = !open.has_value();
  std::vector<MenuItem>& file = root_[kFile].items;
  for (std::size_t i : {kNewRequest, kCloseTab, kRename, kCloseWorkspace}) file[i].disabled = none;
  for (MenuItem& section : root_[kView].items) {
    // Skips the separator and the full-screen item, which stay as built without an open workspace.
    if (section.kind == MenuItem::Kind::kAction) section.disabled = none;
  }
  std::vector<MenuItem>& recent = file[kOpenRecent].items;
  // The tree is reused between refreshes, so old entries would otherwise pile up.
  recent.clear();
  for (const app::RecentWorkspace& entry :
       deps_.recent ? deps_.recent() : std::vector<app::RecentWorkspace>{}) {
    // Counts listed entries, not those read: of 12 entries with one unavailable and one open, ten
    // still appear.
    if (recent.size() == kMaxRecent) break;
    if (!entry.available) continue;
    if (open && entry.directory == *open) continue;
    // The label key only satisfies Action; the workspace's name replaces it below.
    MenuItem item =
        Action("menu.file.no-recent", "", Cmd("workspace.open-recent", {}, entry.directory));
    item.label = entry.name;
    recent.push_back(std::move(item));
  }
  // A disabled placeholder keeps the submenu from being empty.
  if (recent.empty()) {
    MenuItem none_item;
    none_item.label = l10n::T("menu.file.no-recent");
    none_item.disabled = true;
    recent.push_back(std::move(none_item));
  }
}

}  // namespace dravo::desktop
