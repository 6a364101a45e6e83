#pragma once

// Names proposed for what a chain made from recorded traffic writes: run variables for links,
// environment variables for secrets, request names and the chain name.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/recorded/records.h"

namespace dravo::recorded {

// The name when it is a valid variable name, else "value".
std::string SafeName(std::string_view name);
// The singular of an English plural: categories, boxes, users; class and status stay.
std::string Singular(std::string_view word);
// The base of a link's run variable, from its source and the uses taken into account.
std::string VariableFor(const Link& link, const std::vector<Use>& uses);
// The name of an identifier member (id, uuid): userId after /users/, orderId inside order.
std::string IdentifierName(std::string_view key, std::string_view parent,
                           const std::vector<Use>& uses);
// The base of the environment variable that takes a secret value from a request place.
std::string SecretBase(const Slot& slot);
// "GET users/42", "POST items", "GET /"; at most 128 code points.
std::string StepName(std::string_view method, std::string_view url);
// The first and the last step name joined by an arrow; at most 128 code points.
std::string ChainName(const std::vector<std::string>& step_names);

// Step positions between which a variable holds a value: from the step whose response sets it
// to the last step whose request reads it.
struct Lifetime {
  std::ptrdiff_t from = 0;
  std::ptrdiff_t to = 0;
};

// Variable names and the lifetimes that use them: a name is shared by values whose lifetimes do
// not overlap, so a step may read the old value and set the new one.
class Names {
 public:
  // The base, or the base followed by 2, 3..., whose lifetimes do not clash with this one.
  std::string Claim(std::string_view base, Lifetime lifetime);
  // Registers without any check (a name a reused request already uses).
  void Register(const std::string& name, Lifetime lifetime);

 private:
  std::map<std::string, std::vector<Lifetime>, std::less<>> names_;
};

}  // namespace dravo::recorded
