#include "platform/servertrace/recorder.h"

namespace dravo::servertrace {

void Recorder::Remember(std::string_view address) {
  if (address.empty()) return;
  address_.store(std::make_shared<const std::string>(address));
}

std::string Recorder::Address() const {
  auto address = address_.load();
  return address ? *address : std::string();
}

}  // namespace dravo::servertrace
