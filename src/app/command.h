#pragma once

// A command for the front end to carry out, pushed as the event "app:command": sent by the
// application menu and by clicks on system notifications.

#include <string>

#include "base/json.h"

namespace dravo::app {

struct Command {
  std::string name;
  std::string directory;
  std::string section;
  std::string workspace_id;
  std::string workspace_name;
  std::string cert_set_id;
  std::string monitor_id;
  std::string stand;

  static constexpr auto JsonFields() {
    using base::json::kOmitEmpty;
    using base::json::Member;
    return std::tuple{Member("name", &Command::name),
                      Member("directory", &Command::directory, kOmitEmpty),
                      Member("section", &Command::section, kOmitEmpty),
                      Member("workspaceId", &Command::workspace_id, kOmitEmpty),
                      Member("workspaceName", &Command::workspace_name, kOmitEmpty),
                      Member("certSetId", &Command::cert_set_id, kOmitEmpty),
                      Member("monitorId", &Command::monitor_id, kOmitEmpty),
                      Member("stand", &Command::stand, kOmitEmpty)};
  }
  friend bool operator==(const Command&, const Command&) = default;
};

}  // namespace dravo::app
