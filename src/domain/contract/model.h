#pragma once

// The rows in which a response body is shown as a tree of fields, against the contract of its
// endpoint and the drifts to show with it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/contract/contract.h"

namespace dravo::contract {

struct ModelField {
  std::string path;
  std::string name;
  // Top-level steps have depth 0.
  int depth = 0;
  // For a missing field, the types it had.
  Types types;
  std::int64_t count = 0;
  std::int64_t of = 0;
  // Child rows that are not array items.
  std::int64_t members = 0;
  // For an array: the items seen at the path in this body.
  std::int64_t items = 0;
  std::string example;
  bool optional = false;
  // Responses the baseline saw with the path; 0 when the baseline lacks it.
  std::int64_t seen = 0;
  bool present = false;
  std::optional<contract::Drift> drift;

  friend bool operator==(const ModelField&, const ModelField&) = default;
};

// The shape's paths depth first in body order, each followed by its children, with rows for
// the fields that a "missing" drift reports and the body lacks. The root gets no row. A later
// drift of a path replaces an earlier one.
std::vector<ModelField> Model(const Contract& contract, const Shape& shape,
                              std::span<const Drift> drifts);

}  // namespace dravo::contract
