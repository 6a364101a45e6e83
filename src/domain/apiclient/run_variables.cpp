/*
 * Turns capture results into run variables and environment updates, merges both into existing
 * lists, and builds the combined list for resolution. The functions keep no state: they take lists
 * and return new ones, so storing the result is up to the caller.
 */
#include "domain/apiclient/run_variables.h"

#include <set>

#include "base/strings.h"

namespace dravo::apiclient {

std::vector<RunVariable> RunVariablesFrom(const std::vector<Captured>& results, base::Time at,
                                          const Request& request) {
  std::vector<RunVariable> out;
  for (const Captured& result : results) {
    if (result.status != kCaptured) continue;
    Capture rule;
    // The index ties a result to its rule. Outside the list, the variable is still kept, with the
    // source and path of a default rule.
    if (result.index >= 0 && static_cast<std::size_t>(result.index) < request.captures.size()) {
      rule = Normalize(request.captures[static_cast<std::size_t>(result.index)]);
    }
    out.push_back(RunVariable{result.variable, result.value, result.secret, request.id,
                              request.name, rule.source, rule.path, at});
  }
  return out;
}

std::vector<RunVariable> MergeRunVariables(std::vector<RunVariable> current,
                                           const std::vector<RunVariable>& fresh) {
  // Appended entries are searched as well, so of two fresh values with one key the later wins. The
  // whole record is replaced, not just its value.
  for (const RunVariable& variable : fresh) {
    bool replaced = false;
    for (RunVariable& existing : current) {
      if (existing.key == variable.key) {
        existing = variable;
        replaced = true;
        break;
      }
    }
    if (!replaced) current.push_back(variable);
  }
  return current;
}

std::vector<Variable> EnvironmentUpdates(const std::vector<Captured>& results) {
  std::vector<Variable> out;
  for (const Captured& result : results) {
    if (result.status == kCaptured && result.environment) {
      out.push_back(Variable{result.variable, result.value, true, result.secret});
    }
  }
  return out;
}

UpdatedVariables UpdateEnvironmentVariables(std::vector<Variable> variables,
                                            const std::vector<Variable>& updates) {
  UpdatedVariables out{std::move(variables), false};
  for (const Variable& update : updates) {
    // Points into `out.variables`, which an append may move; the branch that appends therefore
    // continues without using it again.
    Variable* found = nullptr;
    for (Variable& variable : out.variables) {
      if (variable.key == update.key) {
        found = &variable;
        break;
      }
    }
    if (!found) {
      out.variables.push_back(update);
      out.changed = true;
      continue;
    }
    Variable next{found->key, update.value, found->enabled, found->secret || update.secret};
    // Writing the same value again leaves `changed` false, while a variable that only becomes
    // secret sets it.
    if (next != *found) {
      *found = std::move(next);
      out.changed = true;
    }
  }
  return out;
}

std::vector<Variable> Overlay(const std::vector<Variable>& environment,
                              const std::vector<RunVariable>& run) {
  std::vector<Variable> out = environment;
  // Trimmed like the keys in Resolver, so a secret " token " also marks the run variable "token".
  // Disabled variables count too.
  std::set<std::string, std::less<>> secret_keys;
  for (const Variable& variable : environment) {
    if (variable.secret) secret_keys.emplace(base::TrimSpace(variable.key));
  }
  for (const RunVariable& variable : run) {
    out.push_back(Variable{variable.key, variable.value, true,
                           variable.secret || secret_keys.contains(variable.key)});
  }
  return out;
}

}  // namespace dravo::apiclient
