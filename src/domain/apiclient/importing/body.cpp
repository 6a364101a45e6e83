#include "domain/apiclient/importing/body.h"

#include <array>

#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/importing/sample.h"
#include "domain/apiclient/importing/xml.h"

namespace dravo::importing {

namespace {

using apiclient::kBodyForm;
using apiclient::kBodyJSON;
using apiclient::kBodyMultipart;
using apiclient::kBodyText;
using apiclient::kBodyXML;

constexpr std::array<std::string_view, 5> kModePreference = {kBodyJSON, kBodyForm, kBodyMultipart,
                                                             kBodyXML, kBodyText};

bool IsJSON(std::string_view text) { return base::json::Document::Parse(text).has_value(); }

}  // namespace

std::string MediaMode(std::string_view media_type) {
  std::string lower = base::utf8::ToLower(base::TrimSpace(media_type));
  std::string_view essence = lower;
  essence = base::TrimSpace(essence.substr(0, essence.find(';')));
  if (essence == "application/json" || essence.ends_with("+json")) return std::string(kBodyJSON);
  if (essence == "application/x-www-form-urlencoded") return std::string(kBodyForm);
  if (essence == "multipart/form-data") return std::string(kBodyMultipart);
  if (essence.ends_with("/xml") || essence.ends_with("+xml")) return std::string(kBodyXML);
  return std::string(kBodyText);
}

MediaChoice PickMedia(const ObjectRef& content) {
  for (auto mode : kModePreference) {
    for (const auto& m : content.All()) {
      if (MediaMode(m.key) == mode) return {m.key, m.value.AsObject()};
    }
  }
  return {};
}

std::optional<Value> FirstExample(const Value& examples, Resolver& resolver) {
  if (const List* list = examples.AsList()) {
    if (!list->empty()) return list->front();
    return std::nullopt;
  }
  for (const auto& entry : examples.AsObject().All()) {
    ObjectRef example = resolver.Deref(entry.value);
    if (example.Has("value")) return example.Get("value");
  }
  return std::nullopt;
}

std::optional<Value> Sample(const ObjectRef& media, Resolver* resolver) {
  Resolver fresh;
  Resolver& r = resolver ? *resolver : fresh;
  if (media.Has("example")) return media.Get("example");
  if (auto example = FirstExample(media.Get("examples"), r)) return example;
  if (media.Has("schema")) return SchemaSample(media.Get("schema"), &r);
  return std::nullopt;
}

apiclient::Body BuildBody(std::string_view media_type, const ObjectRef& media, Resolver* resolver) {
  Resolver fresh;
  Resolver& r = resolver ? *resolver : fresh;
  apiclient::Body body;
  body.mode = MediaMode(media_type);
  auto value = Sample(media, &r);
  if (!value) return body;
  if (body.mode == kBodyForm || body.mode == kBodyMultipart) {
    body.form = FormFields(*value);
  } else if (body.mode == kBodyXML && !value->AsText()) {
    body.text = XMLText(*value, media.Get("schema"), &r).value_or(std::string{});
  } else {
    body.text = SampleText(*value, body.mode);
  }
  return body;
}

std::string SampleText(const Value& value, std::string_view mode) {
  if (const std::string* text = value.AsText()) {
    if (mode == kBodyJSON && !IsJSON(*text)) return MarshalPlain(value).value_or(std::string{});
    return *text;
  }
  return MarshalIndented(value).value_or(std::string{});
}

std::vector<apiclient::KeyValue> FormFields(const Value& value) {
  std::vector<apiclient::KeyValue> fields;
  for (const auto& m : value.AsObject().All()) {
    apiclient::KeyValue field;
    field.key = m.key;
    field.enabled = true;
    if (auto scalar = Scalar(m.value)) {
      field.value = std::move(*scalar);
    } else if (!m.value.IsNull()) {
      field.value = SampleText(m.value, kBodyJSON);
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

}  // namespace dravo::importing
