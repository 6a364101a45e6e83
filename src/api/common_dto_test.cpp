#include "api/common_dto.h"

#include <gtest/gtest.h>

#include "l10n/lang.h"

namespace dravo::api {
namespace {

std::string Json(const auto& value) { return base::json::Marshal(value).value(); }

TEST(PhraseDTO, KnownPhrasesCarryKeyArgumentsAndCurrentText) {
  const auto phrase =
      l10n::Phrase::New("api.error.too-many-arguments", {{"expected", 1}, {"got", 3}});
  EXPECT_EQ(Json(ToPhraseDTO(phrase)),
            R"({"key":"api.error.too-many-arguments","args":{"expected":1,"got":3},)"
            R"("text":"the method takes 1 arguments, the call passed 3"})");

  // Rendered again in the language now in force, not the one it was made in.
  l10n::Set("ru");
  EXPECT_EQ(ToPhraseDTO(l10n::Phrase::New("api.error.no-method", {{"method", "X"}})).text,
            "нет метода X");
  EXPECT_EQ(ToPhraseDTO(phrase).text, "метод принимает аргументов: 1, передано: 3");
  l10n::Set("en");

  EXPECT_EQ(Json(ToPhraseDTO(l10n::Phrase::New("api.file-saver.error.canceled"))),
            R"({"key":"api.file-saver.error.canceled","args":{},"text":"save canceled"})");
}

TEST(PhraseDTO, UnknownAndLiteralPhrasesCrossAsTheirStoredText) {
  const auto unknown = l10n::Phrase::Restore("no.such.key", {{"n", 2}}, "stored text");
  EXPECT_EQ(Json(ToPhraseDTO(unknown)), R"({"key":"","args":{},"text":"stored text"})");
  EXPECT_EQ(Json(ToPhraseDTO(l10n::Phrase::Literal("as is"))),
            R"({"key":"","args":{},"text":"as is"})");
  EXPECT_EQ(Json(ToPhraseDTO(l10n::Phrase())), R"({"key":"","args":{},"text":""})");
}

TEST(PhraseDTO, DecodesWhatItEncodes) {
  PhraseDTO dto;
  ASSERT_TRUE(base::json::Unmarshal(
      R"({"key":"k","args":{"n":2,"s":"x","b":true,"z":null},"text":"t"})", dto));
  EXPECT_EQ(Json(dto), R"({"key":"k","args":{"b":true,"n":2,"s":"x","z":null},"text":"t"})");
  EXPECT_FALSE(base::json::Unmarshal(R"({"args":[1]})", dto));
}

TEST(FileProblemDTO, PathsAreShownRelativeToTheWorkspaceWhenInside) {
  auto problem = [](std::string path, std::string message) {
    vault::Problem p;
    p.path = std::move(path);
    p.message = std::move(message);
    return p;
  };
  std::vector<vault::Problem> problems = {
      problem("/w/space/mocks/a.json", "bad a"), problem("/w/space/../other/b.json", "bad b"),
      problem("/elsewhere/c.json", "bad c"),     problem("/w/space/cases/con.json", "reserved"),
      problem("relative\\d.json", "bad d"),
  };
  problems[0].case_id = "c";  // not carried
  problems[0].blocking = true;
  std::vector<FileProblemDTO> list = {{.area = "chaos", .path = "x", .message = "first"}};
  list = AppendFileProblemDTOs(std::move(list), "/w/space/", "mocks", problems);
  EXPECT_EQ(Json(list), R"([{"area":"chaos","path":"x","message":"first"},)"
                        R"({"area":"mocks","path":"mocks/a.json","message":"bad a"},)"
                        R"({"area":"mocks","path":"/w/space/../other/b.json","message":"bad b"},)"
                        R"({"area":"mocks","path":"/elsewhere/c.json","message":"bad c"},)"
                        R"({"area":"mocks","path":"/w/space/cases/con.json","message":"reserved"},)"
                        R"({"area":"mocks","path":"relative/d.json","message":"bad d"}])");
  EXPECT_EQ(WorkspacePath("/w/space", "/w/spaceship/a.json"), "/w/spaceship/a.json");
}

}  // namespace
}  // namespace dravo::api
