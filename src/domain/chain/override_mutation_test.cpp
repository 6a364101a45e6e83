// Step overrides and chain files on many inputs derived from real ones by seeded random edits:
// nothing crashes (the tests run under AddressSanitizer), and every outcome is an edited body, a
// problem or an override failure.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "base/json.h"
#include "domain/chain/chain.h"
#include "domain/chain/problem.h"
#include "domain/chain/validate.h"

namespace dravo::chain {
namespace {

const std::string_view kBodies[] = {
    R"({"id": {{userId}}, "name": "{{name}}", "items": [{"n": 1.50}, {"n": 2}], "k": 1, "k": 2})",
    "{\n  \"a\": {\n    \"b\": [true, false, null]\n  },\n  \"c\": \"x\\\"y\\u0000\"\n}\n",
    R"([{{a}}, {"{{k}}": {{v}}}, "}}", "\\", 1e-7])",
    "",
};

const std::string_view kChains[] = {
    R"({"id":"c","name":"Orders","saveTo":"environment","auth":{"signIn":"login","refresh":"renew",
"tokenPath":"data.token","tokenVariable":"t","refreshPath":"data.r","expiresPath":"data.exp"},
"steps":[{"id":"s1","request":"r1","pauseMs":100,"until":{"intervalMs":100,"limitMs":1000},
"override":{"query":[{"name":"q","op":"set","value":"{{x}}"}],"headers":[{"name":"H","op":"remove"}],
"body":[{"path":"items[0].n","op":"set","value":"3","type":"number"}]},
"expect":[{"kind":"json","target":"a.b","operator":"equals","value":"1"}]},
{"id":"s2","request":"r1","repeat":{"while":[{"kind":"status","value":"202"}],"intervalMs":200,
"limitMs":90000},"expect":[]}]})",
};

// clang-format off
constexpr std::string_view kPieces[] = {
    "{", "}", "[", "]", "\"", ":", ",", "{{", "}}", "{{x}}", "\\", "\\u0000", "null", "-", "1e9",
    "0", ".", "~", "[99]", "\"op\":\"remove\"", "\"type\":\"json\"", "\"value\":\"[\"",
    std::string_view("\0", 1), "\xff", "\xe2\x80\xa8", "\n  ", "\t",
};
// clang-format on

class Mutator {
 public:
  explicit Mutator(std::uint32_t seed) : random_(seed) {}

  std::size_t Below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }

  std::string Edit(std::string text) {
    for (std::size_t edits = 1 + Below(4); edits > 0; --edits) {
      std::size_t at = Below(text.size() + 1);
      switch (Below(4)) {
        case 0:
          text.insert(at, kPieces[Below(std::size(kPieces))]);
          break;
        case 1:
          text.erase(at, 1 + Below(6));
          break;
        case 2:
          if (!text.empty()) text.insert(at, text.substr(Below(text.size()), 1 + Below(24)));
          break;
        default:
          text.insert(at, 1, static_cast<char>(Below(256)));
      }
    }
    return text;
  }

  // Edited one time in three, so that inputs near the real ones get far too.
  std::string Perhaps(std::string_view text) {
    return Below(3) == 0 ? Edit(std::string(text)) : std::string(text);
  }

  BodyOverride Row() {
    static constexpr std::string_view kPaths[] = {
        "id", "items[0].n", "items[5]", "k", "a.b[2]", "x.y", "[1]", "c~d", "", "$", "a["};
    static constexpr std::string_view kTypes[] = {"string", "number", "boolean", "json",
                                                  "null",   "",       "odd"};
    static constexpr std::string_view kValues[] = {"1", "{{n}}", "true", R"({"z": [1, {{v}}]})",
                                                   "",  "[",     "x"};
    BodyOverride row;
    row.path = Perhaps(kPaths[Below(std::size(kPaths))]);
    row.op = Below(4) == 0 ? "remove" : "set";
    row.type = std::string(kTypes[Below(std::size(kTypes))]);
    row.value = Perhaps(kValues[Below(std::size(kValues))]);
    return row;
  }

 private:
  std::mt19937 random_;
};

TEST(OverrideMutationTest, EveryInputGivesAnEditedBodyAProblemOrAFailure) {
  Mutator mutate(20260527);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
  int edited = 0, failed = 0, problems = 0, valid = 0, unreadable = 0;
  int i = 0;
  for (; i < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
    if (i % 2 == 0) {
      apiclient::Request request = apiclient::NewRequest(apiclient::RequestID("r"), "r");
      request.body = {i % 10 != 0 ? "json" : "text", mutate.Perhaps(kBodies[i % 4]), {}};
      Override o;
      for (std::size_t rows = 1 + mutate.Below(3); rows > 0; --rows) o.body.push_back(mutate.Row());
      if (mutate.Below(2)) o.query.push_back({"q", "set", "{{v}}"});
      auto out = Apply(NormalizeOverride(o), request);
      if (out) {
        ++edited;
        ASSERT_EQ(out->body.mode, "json");
      } else {
        ++failed;
        const OverrideFailure* failure = out.error().Find<OverrideFailure>();
        ASSERT_NE(failure, nullptr) << out.error().Message();
        ASSERT_EQ(failure->part, "body");
        ASSERT_GE(failure->row, -1);
        ASSERT_LT(failure->row, static_cast<int>(o.body.size()));
        ASSERT_FALSE(out.error().Message().empty());
      }
      continue;
    }
    Chain chain;
    std::string file = mutate.Edit(std::string(kChains[0]));
    if (!base::json::Unmarshal(file, chain)) {
      ++unreadable;
      continue;
    }
    chain = Normalize(std::move(chain));
    auto checked = Validate(chain);
    if (checked) {
      ++valid;
      ASSERT_TRUE(base::json::Marshal(chain));
    } else {
      ++problems;
      ASSERT_NE(ProblemOf(checked.error()), nullptr) << checked.error().Message();
    }
  }
  // Every outcome comes up, or the edits are too tame to tell anything.
  EXPECT_GT(edited, i / 100);
  EXPECT_GT(failed, i / 50);
  EXPECT_GT(valid, i / 100);
  EXPECT_GT(problems, i / 100);
  std::printf("%d inputs: %d edited, %d failures, %d valid chains, %d problems, %d unreadable\n", i,
              edited, failed, valid, problems, unreadable);
}

}  // namespace
}  // namespace dravo::chain
