#include "domain/apiclient/environment.h"

#include "base/strings.h"
#include "domain/apiclient/errors.h"
#include "domain/apiclient/request.h"

namespace dravo::apiclient {

Environment Normalize(Environment environment) {
  environment.name = std::string(base::TrimSpace(environment.name));
  return environment;
}

l10n::Result<void> Validate(const Environment& environment) {
  if (environment.id.String().find('~') != std::string::npos) {
    return std::unexpected(kEnvironmentIDReserved);
  }
  return ValidateName(environment.name);
}

Environment Concealed(Environment environment) {
  for (Variable& variable : environment.variables) {
    if (variable.secret && !variable.value.empty()) variable.value = std::string(kMask);
  }
  return environment;
}

}  // namespace dravo::apiclient
