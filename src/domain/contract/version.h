#pragma once

// Model versions: contracts and baselines learned under version 0 typed strings holding JSON as
// plain strings and knew no paths inside them. These bring them to the current model and make
// shapes of different versions comparable.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/contract/shape.h"
#include "domain/contract/types.h"

namespace dravo::contract {

// The types a path is known with, or none when unknown.
using Known = std::function<std::optional<Types>(std::string_view path)>;

// Whether a stored string example (a JSON string literal) reads as JSON text: its first
// character other than blanks is "{" or "[". Examples are cut, so the text is not checked further.
bool EmbeddedExample(std::string_view example);

// A version-0 type set in the current model, given the stored string example and the types of
// the response's field at the same path (empty when it has none).
Types UpgradedTypes(Types types, std::string_view example, Types response);

// The embedded roots of the shape that `known` lacks below carriers it knows as json, outermost
// only, in field order.
std::vector<std::string> UnknownEmbedded(const Shape& shape, const Known& known);

// A version-0 baseline shape brought to the current model by the response shape.
Shape UpgradeBaseline(const Shape& baseline, const Shape& response);

// The baseline extended by the response's fields below embedded roots it lacks, and whether any
// such root was found.
std::pair<Shape, bool> AdoptShape(const Shape& baseline, const Shape& response);

// The shapes as they are when learned under one version; both without embedded JSON otherwise.
std::pair<Shape, Shape> ComparableShapes(const Shape& a, int a_version, const Shape& b,
                                         int b_version);

}  // namespace dravo::contract
