#pragma once

// Request bodies of imported operations: the media type chosen from a content object, and the
// example or schema sample turned into JSON, XML or plain text, or into form fields.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/importing/resolver.h"
#include "domain/apiclient/importing/value.h"
#include "domain/apiclient/request.h"

namespace dravo::importing {

struct MediaChoice {
  std::string type;  // empty when there is none
  ObjectRef object;  // the media type object, when the value is one
};

// By mode preference ("json", "form", "multipart", "xml", "text"), the first media type of the
// content in document order.
MediaChoice PickMedia(const ObjectRef& content);

// The body mode of a media type, from its essence (lower case, without parameters).
std::string MediaMode(std::string_view media_type);

// The media type object's "example", else its first "examples" entry, else its schema sample.
std::optional<Value> Sample(const ObjectRef& media, Resolver* resolver = nullptr);

// The first element of an examples list, or the "value" of the first entry of an examples map
// (entries followed through their links) that has one.
std::optional<Value> FirstExample(const Value& examples, Resolver& resolver);

apiclient::Body BuildBody(std::string_view media_type, const ObjectRef& media,
                          Resolver* resolver = nullptr);

// A text as it stands (quoted as a JSON string in mode "json" unless it is JSON); any other value
// as JSON indented by two spaces, empty when it cannot be written.
std::string SampleText(const Value& value, std::string_view mode);

// One enabled field per key of an object: scalars as text, lists and objects as JSON, null empty.
std::vector<apiclient::KeyValue> FormFields(const Value& value);

}  // namespace dravo::importing
