// Seeded mutations of real-looking documents through detection, decoding and the body builders:
// nothing may crash (the test runs under AddressSanitizer), and every failure is a fixed error.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "domain/apiclient/importing/body.h"
#include "domain/apiclient/importing/decode.h"
#include "domain/apiclient/importing/detect.h"
#include "domain/apiclient/importing/errors.h"
#include "domain/apiclient/importing/sample.h"
#include "domain/apiclient/importing/xml.h"

namespace dravo::importing {
namespace {

const std::vector<std::string>& Seeds() {
  static const std::vector<std::string> seeds = {
      R"({"openapi": "3.0.3", "info": {"title": "Pets", "version": "1"},
          "paths": {"/pets": {"post": {"requestBody": {"content": {
            "application/json": {"schema": {"$ref": "#/components/schemas/Pet"}},
            "application/xml": {"schema": {"$ref": "#/components/schemas/Pet"}}}}}}},
          "components": {"schemas": {"Pet": {"type": "object", "xml": {"prefix": "p", "namespace": "urn:p"},
            "properties": {"id": {"type": "integer", "readOnly": true, "xml": {"attribute": true}},
              "tags": {"type": "array", "items": {"$ref": "#/components/schemas/Tag"}},
              "kids": {"type": "array", "items": {"$ref": "#/components/schemas/Pet"}},
              "born": {"type": "string", "format": "date-time"}}},
            "Tag": {"allOf": [{"type": "string"}, {"$ref": "#/components/schemas/Tag"}]}}}})",
      "openapi: 3.1.0\ninfo: {title: t, version: '1'}\npaths:\n  /a:\n    get:\n"
      "      parameters: [&p {name: q, in: query}, *p]\ncomponents:\n  schemas:\n"
      "    Base: &base {type: object, properties: {a: {type: integer, minimum: 2}}}\n"
      "    Derived:\n      <<: *base\n      required: [a]\n",
      "swagger: '2.0'\ninfo: {title: s}\nhost: x.test\npaths: {}\n",
      R"({"info": {"name": "c", "schema": "https://schema.example.com/json/collection/v2.1.0/collection.json"},
          "item": [{"name": "r", "request": {"method": "GET", "url": "https://x.test/{{id}}"}}]})",
      "a0: &a0 [x, y]\na1: &a1 [*a0, *a0, *a0]\na2: &a2 [*a1, *a1, *a1]\nm: {<<: [{k: 1}, {k: "
      "2}]}\n",
      "$ curl -X POST https://x.test -d '{\"a\":1}'",
      "[[[[[[[[[[1]]]]]]]]]]",
      "k: !!int 0x1F\nf: !!float .inf\nb: !!bool yes\nn: ~\ns: \"\\u00e9\"\n? [a]\n: 1\n",
  };
  return seeds;
}

const std::vector<std::string>& Fragments() {
  static const std::vector<std::string> fragments = {
      "{",
      "}",
      "[",
      "]",
      ":",
      ",",
      "\"",
      "'",
      "&a ",
      "*a",
      "<<: ",
      "- ",
      "\n",
      "\n  ",
      "? ",
      "!!str ",
      "!!int ",
      "!tag ",
      "$ref",
      "\"#/\"",
      "#/components/schemas/Pet",
      "%7B",
      "~1",
      "1e400",
      "-0",
      "9223372036854775808",
      "\xEF\xBB\xBF",
      "\xff",
      "\\u",
      "null",
      "---\n",
      "\t",
  };
  return fragments;
}

std::string Mutate(std::string s, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  int steps = 1 + static_cast<int>(pick(4));
  for (int i = 0; i < steps; ++i) {
    std::size_t at = pick(s.size() + 1);
    switch (pick(5)) {
      case 0:
        if (!s.empty() && at < s.size()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(at, Fragments()[pick(Fragments().size())]);
        break;
      case 2:
        s.erase(at, pick(16));
        break;
      case 3: {
        std::size_t from = pick(s.size());
        s.insert(at, s.substr(from, pick(64)));
        break;
      }
      default:
        s.resize(at);
    }
  }
  return s;
}

bool IsFixed(const l10n::Error& e) {
  for (const l10n::Error* fixed :
       {&kTooLarge, &kEmpty, &kMalformed, &kTooComplex, &kUnrecognized, &kUnsupported}) {
    if (e.Is(*fixed)) return true;
  }
  return false;
}

// Samples, bodies and XML of every object the document holds, a few levels down.
void Exercise(const ObjectRef& root) {
  Warnings warnings;
  Resolver resolver(root, &warnings);
  std::vector<ObjectRef> objects{root};
  for (std::size_t i = 0; i < objects.size() && objects.size() < 64; ++i) {
    for (const auto& m : objects[i].All()) {
      if (ObjectRef o = m.value.AsObject()) objects.push_back(o);
    }
  }
  for (const auto& o : objects) {
    (void)SchemaSample(Value(o), &resolver);
    (void)BuildBody("application/json", o, &resolver);
    (void)BuildBody("application/xml", o, &resolver);
    (void)BuildBody("multipart/form-data", o, &resolver);
    (void)XMLText(Value(o), Value(o), &resolver);
    (void)o.MarshalJSON();
  }
}

TEST(MutationTest, DetectAndDecodeNeverCrashAndFailWithFixedErrors) {
  std::mt19937_64 rng(20261227);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int runs = 0;
  for (; runs < 40000 && std::chrono::steady_clock::now() < deadline; ++runs) {
    std::string input = Mutate(Seeds()[runs % Seeds().size()], rng);
    auto doc = Detect(input);
    if (!doc) {
      ASSERT_TRUE(IsFixed(doc.error())) << doc.error().Message() << "\n" << input;
    } else if (doc->object) {
      Exercise(doc->object);
    }
    auto value = Decode(input);
    if (!value) {
      ASSERT_TRUE(IsFixed(value.error())) << value.error().Message() << "\n" << input;
    }
  }
  EXPECT_GT(runs, 1000);
}

}  // namespace
}  // namespace dravo::importing
