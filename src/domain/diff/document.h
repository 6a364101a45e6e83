#pragma once

// The canonical form of one body: its lines, and for JSON the field path and kind of each line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/diff/diff.h"

namespace dravo::diff {

struct LineNode {
  std::size_t end = 0;     // where the line ends in the canonical text
  std::uint32_t path = 0;  // index into Document::paths
  ValueKind value = ValueKind::kNone;
  bool closing = false;  // closes an object or array
  bool root = false;     // begins a value expanded from a string
};

class Document {
 public:
  std::size_t size() const { return spans_.size(); }
  std::string_view Line(std::size_t i) const {
    return std::string_view(json_ ? buffer_ : source_).substr(spans_[i].begin, spans_[i].size);
  }
  bool json() const { return json_; }
  bool embedded() const { return embedded_; }
  // One per line in a JSON document, none once dropped or in a text document.
  const std::vector<LineNode>& nodes() const { return nodes_; }
  const std::vector<std::string>& paths() const { return paths_; }
  void DropNodes() { nodes_.clear(); }

  // The JSON form when the body is an object or array and nothing else, the text form otherwise.
  // `body` must outlive the document.
  static Document Of(std::string_view body);
  static Document OfText(std::string_view body);

 private:
  struct Span {
    std::size_t begin = 0;
    std::size_t size = 0;
  };
  friend class CanonicalWriter;

  bool json_ = false;
  bool embedded_ = false;
  std::string buffer_;
  std::string_view source_;
  std::vector<Span> spans_;
  std::vector<LineNode> nodes_;
  std::vector<std::string> paths_;
};

// Keys and strings as the canonical form writes them.
void AppendQuoted(std::string& out, std::string_view text);

}  // namespace dravo::diff
