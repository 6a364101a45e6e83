#include "app/client/run_variables.h"

#include <algorithm>
#include <mutex>

namespace dravo::app {

std::vector<apiclient::RunVariable> RunVariables::List() const {
  std::shared_lock lock(mu_);
  return items_;
}

bool RunVariables::Set(const std::vector<apiclient::RunVariable>& values) {
  if (values.empty()) return false;
  std::unique_lock lock(mu_);
  items_ = apiclient::MergeRunVariables(items_, values);
  return true;
}

bool RunVariables::Remove(std::string_view key) {
  std::unique_lock lock(mu_);
  auto it = std::find_if(items_.begin(), items_.end(),
                         [key](const apiclient::RunVariable& item) { return item.key == key; });
  if (it == items_.end()) return false;
  items_.erase(it);
  return true;
}

bool RunVariables::Clear() {
  std::unique_lock lock(mu_);
  if (items_.empty()) return false;
  items_.clear();
  return true;
}

}  // namespace dravo::app
