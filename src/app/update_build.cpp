// What the build fixes for self-update, from the build's settings (see CMakeLists.txt): the
// mode, the default feed address, the verification public keys and the channel.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/hooks/updates.h"

#ifndef DRAVO_UPDATE_MODE
#define DRAVO_UPDATE_MODE "notify"
#endif
#ifndef DRAVO_UPDATE_FEED
#define DRAVO_UPDATE_FEED ""
#endif
#ifndef DRAVO_UPDATE_KEYS
#define DRAVO_UPDATE_KEYS ""
#endif
#ifndef DRAVO_UPDATE_CHANNEL
#define DRAVO_UPDATE_CHANNEL "beta"
#endif

namespace dravo::app {

updates::Build UpdateBuild() {
  // Key texts separated by commas or blanks.
  std::vector<std::string> keys;
  std::string current;
  for (char c : std::string_view(DRAVO_UPDATE_KEYS)) {
    if (c == ',' || c == ' ' || c == '\n') {
      if (!current.empty()) keys.push_back(std::exchange(current, {}));
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) keys.push_back(current);
  return updates::Build{.feed = DRAVO_UPDATE_FEED,
                        .keys = std::move(keys),
                        .mode = DRAVO_UPDATE_MODE,
                        .channel = DRAVO_UPDATE_CHANNEL};
}

}  // namespace dravo::app
