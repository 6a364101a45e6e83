/*
 * Pins down the suggested names with a table of paths, media types and kinds, then checks two
 * parts by themselves: that shortening counts characters, and the order in which ExtensionFor
 * tries its sources.
 */
#include "api/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace dravo::api {
namespace {

// The rows below fill the members by position: three inputs, then the expected name.
struct NameCase {
  std::string path, media_type, kind, want;
};

TEST(SuggestFileName, Table) {
  // Flattens to 200 characters: the first 59, "_" and the last 60.
  const std::string long_path = "/" + std::string(150, 'a') + "/" + std::string(49, 'b');
  // The last 60 characters are 10 of the "a", the "_" that stands for the slash and the 49 "b".
  // The extension comes after the shortening, so the whole name is 125 characters long.
  const std::string long_name =
      std::string(59, 'a') + "_" + std::string(10, 'a') + "_" + std::string(49, 'b') + ".json";
  const NameCase cases[] = {
      {"/api/v1/users?page=2", "application/json; charset=utf-8", "json", "api_v1_users.json"},
      {"/", "application/json", "json", "body.json"},
      {"", "text/html", "html", "body.html"},
      {"?only=query", "application/json", "", "body.json"},
      {"/images/logo.PNG", "image/png", "image", "images_logo.PNG"},
      {"/docs/readme.md", "text/plain", "text", "docs_readme.md"},
      {"/v1.2/status", "application/json", "json", "v1.json"},
      {"/a b/c%20d", "application/json", "json", "a-b_c-20d.json"},
      {"/пользователи/данные", "application/json", "json", "пользователи_данные.json"},
      {"/report.csv", "text/csv", "text", "report.csv"},
      {"/download.tar", "application/zip", "binary", "download.zip"},
      {"/file.dat", "application/octet-stream", "binary", "file.dat"},
      {"/pic.gif", "application/x-dravo-unknown", "image", "pic.gif"},
      {"/thing", "application/x-dravo-unknown", "image", "thing.img"},
      {"/thing", "application/x-dravo-unknown", "", "thing.bin"},
      {"/form", "APPLICATION/X-WWW-FORM-URLENCODED", "form", "form.txt"},
      {"//--..__//", "text/plain", "text", "body.txt"},
      {long_path, "application/json", "json", long_name},
  };
  // The inputs are printed on failure, since the line number is the same for every row.
  for (const auto& c : cases) {
    EXPECT_EQ(SuggestFileName(c.path, c.media_type, c.kind), c.want)
        << c.path << " " << c.media_type << " " << c.kind;
  }
}

TEST(SuggestFileName, LongPathsAreCutByCharactersNotBytes) {
  // 200 two-byte letters: a cut by bytes would split one of them.
  std::string path = "/";
  for (int i = 0; i < 200; ++i) path += "ж";
  const std::string flat = FlattenPath(path);
  // The same split as for one-byte letters, 59 + "_" + 60, which makes 120 characters but 239
  // bytes.
  std::string want;
  for (int i = 0; i < 59; ++i) want += "ж";
  want += "_";
  for (int i = 0; i < 60; ++i) want += "ж";
  EXPECT_EQ(flat, want);
}

TEST(ExtensionFor, UnparsableValuesAreLookedUpWhole) {
  // Repeated parameters do not parse: the whole value is then the (unknown) type.
  EXPECT_EQ(ExtensionFor("application/json; a=1; a=2", "text"), ".txt");
  // Spaces around the value and upper case do not matter to the lookup.
  EXPECT_EQ(ExtensionFor("  Image/SVG+XML ", ""), ".svg");
  // A known type wins over the kind, even when the kind would say more.
  EXPECT_EQ(ExtensionFor("application/octet-stream", "json"), ".bin");
  // The table shared with the rule bodies.
  EXPECT_EQ(ExtensionFor("application/problem+json", "text"), ".json");
  EXPECT_EQ(ExtensionFor("text/javascript", "text"), ".js");
  // Without a type only the kind is left to decide.
  EXPECT_EQ(ExtensionFor("", "json"), ".json");
}

}  // namespace
}  // namespace dravo::api
