#include "domain/mocks/probe.h"

#include <algorithm>

namespace dravo::mocks {
namespace {

bool FieldHolds(const Values& fields, const Condition& condition) {
  auto it = fields.find(condition.name);
  if (it == fields.end()) return false;
  return std::find(it->second.begin(), it->second.end(), condition.value) != it->second.end();
}

const std::vector<std::string> kNone;

}  // namespace

const Values& Probe::Body() {
  if (!decoded_) {
    decoded_ = true;
    if (request_.body) {
      if (auto fields = BodyFields(request_.content_type, request_.body()))
        body_ = std::move(*fields);
    }
  }
  return body_;
}

bool Probe::Holds(const std::vector<Condition>& conditions) {
  for (const auto& condition : conditions) {
    if (condition.source == kSourceQuery && !FieldHolds(request_.query, condition)) return false;
  }
  for (const auto& condition : conditions) {
    if (condition.source == kSourceBody && !FieldHolds(Body(), condition)) return false;
  }
  return true;
}

const std::vector<std::string>& Probe::ValuesOf(const Field& field) {
  const Values* fields = nullptr;
  if (field.source == kSourceQuery) {
    fields = &request_.query;
  } else if (field.source == kSourceBody) {
    fields = &Body();
  } else {
    return kNone;
  }
  auto it = fields->find(field.name);
  return it == fields->end() ? kNone : it->second;
}

}  // namespace dravo::mocks
