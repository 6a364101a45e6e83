#pragma once

// The API client records that imports produce, with the fields an import fills in. They mirror
// the saved request of the API client field for field, so that the importers can take the API
// client's own records in their place by changing this file alone.

#include <string>
#include <string_view>
#include <vector>

namespace dravo::importing {

inline constexpr int kMaxNameLength = 128;  // code points

struct KeyValue {
  std::string key;
  std::string value;
  bool enabled = false;
  std::string description;
  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

using BodyMode = std::string;
inline constexpr std::string_view kBodyNone = "none";
inline constexpr std::string_view kBodyJSON = "json";
inline constexpr std::string_view kBodyText = "text";
inline constexpr std::string_view kBodyXML = "xml";
inline constexpr std::string_view kBodyForm = "form";
inline constexpr std::string_view kBodyMultipart = "multipart";

struct Body {
  BodyMode mode;
  std::string text;            // "json", "text" and "xml"
  std::vector<KeyValue> form;  // "form" and "multipart"
  friend bool operator==(const Body&, const Body&) = default;
};

struct Request {
  std::string name;
  std::string method;
  std::string url;
  std::vector<KeyValue> query;
  std::vector<KeyValue> headers;
  Body body;
  friend bool operator==(const Request&, const Request&) = default;
};

struct Variable {
  std::string key;
  std::string value;
  bool enabled = false;
  bool secret = false;
  friend bool operator==(const Variable&, const Variable&) = default;
};

// Name and method trimmed, the method upper-cased ("GET" when empty), an empty body mode "none".
Request Normalize(Request request);
// A name of 1 to kMaxNameLength code points after trimming and a method the API client sends.
bool Valid(const Request& request);

}  // namespace dravo::importing
