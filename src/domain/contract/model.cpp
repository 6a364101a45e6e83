#include "domain/contract/model.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "domain/contract/path.h"

namespace dravo::contract {
namespace {

struct Walk {
  std::unordered_map<std::string_view, const BaselineField*> baseline;
  std::unordered_map<std::string_view, const Drift*> drifts;
  std::unordered_map<std::string_view, const Field*> fields;
  std::unordered_map<std::string, std::vector<std::string_view>> children;
  std::vector<ModelField> rows;

  ModelField Row(std::string_view p) const {
    ModelField row;
    row.path = std::string(p);
    row.name = Name(p);
    row.depth = Depth(p) - 1;
    auto drift = drifts.find(p);
    if (drift != drifts.end()) row.drift = *drift->second;
    auto base = baseline.find(p);
    if (base != baseline.end()) {
      row.optional = !base->second->required;
      row.seen = base->second->seen;
    }
    auto field = fields.find(p);
    if (field != fields.end()) {
      const Field& f = *field->second;
      row.present = true;
      row.types = f.types;
      row.count = f.count;
      row.of = f.of;
      row.example = f.Example(f.types);
      if (base == baseline.end()) row.optional = f.optional;
      auto kids = children.find(row.path);
      if (kids != children.end()) {
        for (std::string_view child : kids->second) {
          if (Name(child) == "[]") {
            auto item = fields.find(child);
            row.items = item != fields.end() ? item->second->count : 0;
          } else {
            ++row.members;
          }
        }
      }
    } else if (drift != drifts.end()) {
      row.types = drift->second->was;
      row.example = drift->second->was_example;
    }
    return row;
  }

  void Visit(const std::string& parent) {
    auto kids = children.find(parent);
    if (kids == children.end()) return;
    for (std::string_view child : kids->second) {
      rows.push_back(Row(child));
      Visit(std::string(child));
    }
  }
};

}  // namespace

std::vector<ModelField> Model(const Contract& contract, const Shape& shape,
                              std::span<const Drift> drifts) {
  Walk walk;
  for (const BaselineField& f : contract.fields) {
    if (!f.types.Empty()) walk.baseline.try_emplace(f.path, &f);
  }
  for (const Drift& d : drifts) walk.drifts.insert_or_assign(d.path, &d);
  for (const Field& f : shape.fields) walk.fields.try_emplace(f.path, &f);
  for (const Field& f : shape.fields) {
    if (f.path.empty()) continue;
    walk.children[SplitPath(f.path).parent].push_back(f.path);
  }
  for (const Drift& d : drifts) {
    if (d.kind != kChangeMissing || walk.fields.contains(d.path)) continue;
    std::string parent = SplitPath(d.path).parent;
    auto& target = walk.children[walk.fields.contains(parent) ? parent : std::string()];
    // A later drift of the same path replaces the earlier one: list it once.
    if (std::find(target.begin(), target.end(), d.path) == target.end()) {
      target.push_back(d.path);
    }
  }
  walk.Visit("");
  return walk.rows;
}

}  // namespace dravo::contract
