/*
 * Tests finding and replacing single JSON values by their bytes. The FieldSpan tests run tables of
 * inputs held in memory, and the RewriteFieldsTest fixture writes a file, rewrites it and compares
 * the whole content, so that an unintended change anywhere in it shows up.
 */
#include "platform/storage/vault/json_spans.h"

#include <gtest/gtest.h>

#include <fstream>

#include "l10n/lang.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

TEST(FieldSpanTest, FindsTheRawValueOfATopLevelMember) {
  struct Case {
    std::string json, name, value;
  } cases[] = {
      {R"({"id":"x"})", "id", R"("x")"},
      {"  {\n\t\"a\" : 1 ,\r\n \"id\" :\t\"x\"  }", "id", R"("x")"},
      // Members of nested objects and arrays are passed over whole.
      {R"({"response":{"id":"inner","b":[{"id":1},"]}"]},"id":"outer"})", "id", R"("outer")"},
      {R"({"response":{"id":"inner"}})", "response", R"({"id":"inner"})"},
      {R"({"id":"first","id":"second"})", "id", R"("first")"},
      {R"({"\u0069d":"escaped name"})", "id", R"("escaped name")"},
      {R"({"n":-1.5e+3,"t":true,"f":false,"z":null,"id":[]})", "id", "[]"},
      {R"({"s":"quote \" brace } bracket ]","id":0})", "id", "0"},
      {R"({"id":"x", "broken after": })", "id", R"("x")"},
  };
  for (const auto& c : cases) {
    auto span = FieldSpan(c.json, c.name);
    ASSERT_TRUE(span) << c.json << ": " << span.error().Message();
    EXPECT_EQ(c.json.substr(span->start, span->end - span->start), c.value) << c.json;
  }
}

TEST(FieldSpanTest, RefusesWhatIsNotAnObjectOrLacksTheMember) {
  l10n::Set("en");
  // A malformed value ahead of the member, such as 01 or a trailing comma in an array, hides a
  // valid "id" behind it. Names are case-sensitive, and an "id" in a nested object doesn't count.
  struct Case {
    std::string json;
    const l10n::Error* want;
  } cases[] = {
      {"", &kNoJsonObject},
      {"[]", &kNoJsonObject},
      {R"("id")", &kNoJsonObject},
      {"{", &kNoJsonObject},
      {R"({"a":01,"id":1})", &kNoJsonObject},
      {R"({"a":[1,],"id":1})", &kNoJsonObject},
      {R"({"a":"unterminated)", &kNoJsonObject},
      {"\xEF\xBB\xBF{\"id\":1}", &kNoJsonObject},
      {"{}", &kNoField},
      {R"({"ID":"x"})", &kNoField},
      {R"({"a":{"id":"x"}})", &kNoField},
  };
  for (const auto& c : cases) {
    auto span = FieldSpan(c.json, "id");
    ASSERT_FALSE(span) << c.json;
    EXPECT_TRUE(span.error().Is(*c.want)) << c.json << ": " << span.error().Message();
  }
  EXPECT_EQ(kNoField.Message(), "the file has no field");
}

class RewriteFieldsTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-spans"};
  void SetUp() override {
    l10n::Set("en");
    root_ = temp_.path();
    path_ = root_ / "login.mock.json";
  }
  // Binary mode keeps line ends as given, which an exact comparison of bytes needs.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root_, path_;
};

TEST_F(RewriteFieldsTest, ReplacesOnlyTheNamedMembers) {
  const std::string before =
      "{\n  \"id\":\"old\",\n  \"response\": {\n    \"status\": 200,\n"
      "    \"bodyFile\" : \"login.body.json\",   \"headers\": {\"bodyFile\": \"h\"}\n  },\n"
      "  \"bodyFile\": \"top\"\n}";
  Write(before);
  // "id" comes first in the map's order and grows from 5 to 17 bytes, since "<" and ">" are
  // escaped, so the second value has to be found 12 bytes further on. Of the three "bodyFile"
  // members only the one directly in "response" may change.
  ASSERT_TRUE(RewriteFields(path_, {{"id", "n<e>w"}, {"response.bodyFile", "copy.body.json"}}));
  EXPECT_EQ(Read(),
            "{\n  \"id\":\"n\\u003ce\\u003ew\",\n  \"response\": {\n    \"status\": 200,\n"
            "    \"bodyFile\" : \"copy.body.json\",   \"headers\": {\"bodyFile\": \"h\"}\n  },\n"
            "  \"bodyFile\": \"top\"\n}");
}

TEST_F(RewriteFieldsTest, MissingMemberWritesNothing) {
  const std::string before = R"({"id": "old", "response": {"status": 204}})";
  Write(before);
  // "id" is replaced in memory before the missing member is met, so the unchanged file below
  // proves that no partial result is written.
  auto r = RewriteFields(path_, {{"id", "new"}, {"response.bodyFile", "x.body.json"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Key(), "platform.vault.error.field");
  // The added file and field must not hide the original cause from callers that check for it.
  EXPECT_TRUE(r.error().Is(kNoField));
  EXPECT_EQ(r.error().Message(), "login.mock.json, field response.bodyFile: the file has no field");
  EXPECT_EQ(Read(), before);

  // A file without an "id" member never gets one.
  Write(R"({"name": "x"})");
  EXPECT_FALSE(RewriteID(path_, "new"));
  EXPECT_EQ(Read(), R"({"name": "x"})");

  // A read error is passed on without wrapping.
  EXPECT_TRUE(l10n::IsNotExist(RewriteID(root_ / "missing.json", "new").error()));
}

}  // namespace
}  // namespace dravo::vault
