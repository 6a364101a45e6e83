#include <gtest/gtest.h>

#include <string>

#include "domain/traffic/body.h"

namespace dravo::traffic {
namespace {

TEST(MediaTypeTest, KindsFromTypeAndHead) {
  using namespace std::string_literals;
  struct Case {
    std::string content_type;
    std::string head;
    std::string essence;
    std::string charset;
    Kind kind;
  } cases[] = {
      {"Application/JSON; charset=UTF-8", "", "application/json", "UTF-8", kKindJSON},
      {"application/problem+json", "", "application/problem+json", "", kKindJSON},
      {"application/vnd.api+json", "x", "application/vnd.api+json", "", kKindJSON},
      {"text/json", "", "text/json", "", kKindJSON},
      {"text/x-json", "", "text/x-json", "", kKindJSON},
      {"application/x-json", "", "application/x-json", "", kKindJSON},
      {"image/svg+xml", "<svg/>", "image/svg+xml", "", kKindImage},
      {"image/png", "\x89PNG", "image/png", "", kKindImage},
      {"application/atom+xml", "", "application/atom+xml", "", kKindXML},
      {"text/xml", "", "text/xml", "", kKindXML},
      {"application/xml", "", "application/xml", "", kKindXML},
      {"text/html; charset=\"iso-8859-1\"", "", "text/html", "iso-8859-1", kKindHTML},
      {"application/xhtml+xml", "", "application/xhtml+xml", "", kKindHTML},
      {"application/x-www-form-urlencoded", "a=1", "application/x-www-form-urlencoded", "",
       kKindForm},
      {"multipart/form-data; boundary=xyz", "", "multipart/form-data", "", kKindForm},
      {"text/csv", "a,b", "text/csv", "", kKindText},
      {"application/javascript", "", "application/javascript", "", kKindText},
      {"text/plain", "{\"a\":1}", "text/plain", "", kKindText},     // the declared type wins
      {"application/json", "", "application/json", "", kKindJSON},  // even for no bytes
      {"application/octet-stream", "plain words", "application/octet-stream", "", kKindText},
      {"application/octet-stream", "ab\0cd"s, "application/octet-stream", "", kKindBinary},
      {"application/octet-stream", "\x1b[0m", "application/octet-stream", "", kKindBinary},
      {"application/octet-stream", "\xff\xfe", "application/octet-stream", "", kKindBinary},
      {"", "", "", "", kKindEmpty},
      {"", "{\"a\": [1, 2]}", "", "", kKindJSON},
      {"", " [1]\n", "", "", kKindJSON},
      {"", "{\"a\":", "", "", kKindText},  // unfinished JSON
      {"", "  \n\n ", "", "", kKindText},
      {"", "\t\r\n\v\f\x7f", "", "", kKindText},  // allowed controls
      {"", "<?xml version=\"1.0\"?><a/>", "", "", kKindXML},
      {"", "<?XML version=\"1.0\"?>", "", "", kKindText},
      {"", "<!DOCTYPE HTML><html>", "", "", kKindHTML},
      {"", "caf\xc3\xa9", "", "", kKindText},
      // Parameters without a value, repeated or broken do not parse: the whole text, lowered.
      {"text/html; charset", "", "text/html; charset", "", kKindText},
      {"text/plain; a=1; a=2", "", "text/plain; a=1; a=2", "", kKindText},
      {" Text/Plain; Charset=\"unterminated ", "", "text/plain; charset=\"unterminated", "",
       kKindText},
      {"text/plain;", "", "text/plain", "", kKindText},  // a trailing semicolon is fine
      {"text/plain; q=\"a\\\"b\"", "", "text/plain", "", kKindText},
      {"application/", "x", "application/", "", kKindText},  // no subtype: sniffed
      {"  weird value ", "\x01", "weird value", "", kKindBinary},
  };
  for (const auto& c : cases) {
    MediaType got = DetectMediaType(c.content_type, c.head);
    EXPECT_EQ(got.essence, c.essence) << c.content_type;
    EXPECT_EQ(got.charset, c.charset) << c.content_type;
    EXPECT_EQ(got.kind, c.kind) << c.content_type << " / " << c.head;
  }
}

TEST(MediaTypeTest, EmptyAndTextualBodies) {
  Body inline_but_empty{
      .size = 0, .media_type = {"text/plain", "", kKindText}, .storage = kStorageInline};
  EXPECT_TRUE(inline_but_empty.IsEmpty());
  struct Case {
    Kind kind;
    bool textual;
  } cases[] = {{kKindJSON, true}, {kKindForm, true},   {kKindText, true},    {kKindHTML, true},
               {kKindXML, true},  {kKindImage, false}, {kKindBinary, false}, {kKindEmpty, false}};
  for (const auto& c : cases) {
    Body b{.size = 3, .media_type = {"", "", c.kind}};
    EXPECT_EQ(b.IsTextual(), c.textual) << c.kind.String();
    EXPECT_FALSE(b.IsEmpty());
  }
}

}  // namespace
}  // namespace dravo::traffic
