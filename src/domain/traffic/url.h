#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dravo::traffic {

// An absolute request URL, in parts.
struct URL {
  std::string scheme{};
  std::string host{};  // with the port when there is one
  std::string path{};  // unescaped
  // The escaped path as received; empty when it is the default escaping of `path`.
  std::string raw_path{};
  std::string raw_query{};  // without the "?"

  // `raw_path` when it still is an escaping of `path`, otherwise `path` escaped.
  std::string EscapedPath() const;
  // Sets `path` and `raw_path` from an escaped path; false (with `path` = `escaped` and no raw
  // path) when it holds an invalid percent escape.
  bool SetEscapedPath(std::string_view escaped);

  friend bool operator==(const URL&, const URL&) = default;
};

// A query or form component decoded: "+" is a blank, percent escapes are undone; nothing when an
// escape is malformed.
std::optional<std::string> UnescapeQuery(std::string_view text);

}  // namespace dravo::traffic
