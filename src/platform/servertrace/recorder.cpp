#include "platform/servertrace/recorder.h"

namespace dravo::servertrace {

void Recorder::Remember(std::string_view address) {
  if (address.empty()) return;
  address_.Store(std::make_shared<const std::string>(address));
}

std::string Recorder::Address() const {
  auto address = address_.Load();
  return address ? *address : std::string();
}

}  // namespace dravo::servertrace
