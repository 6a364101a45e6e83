#include "platform/storage/vault/rule_bodies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "l10n/lang.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

namespace fs = std::filesystem;

TEST(BodyNamesTest, ExtensionsFollowTheContentType) {
  struct Case {
    std::string content_type, fallback, want;
  } cases[] = {
      {"application/json", ".txt", ".json"},
      {"Application/Problem+JSON", ".txt", ".json"},
      {"application/vnd.api+json; charset=utf-8", ".txt", ".json"},
      {"application/xhtml+xml", ".txt", ".xml"},
      {"image/JPEG", ".bin", ".jpg"},
      {"text/markdown", ".txt", ".txt"},
      {"", ".bin", ".bin"},
      {"text/html; charset", ".txt", ".txt"},  // a parameter without a value doesn't parse
      {"text/html;", ".txt", ".html"},
      {"text/html; a=1; a=2", ".bin", ".bin"},
      {"image/svg+xml; name=\"a b\"", ".bin", ".svg"},
      {"/json", ".bin", ".bin"},
      // The one table of the program: also what saved bodies are named after.
      {"application/x-www-form-urlencoded", ".bin", ".txt"},
      {"application/x-javascript", ".bin", ".js"},
      {"image/vnd.microsoft.icon", ".bin", ".ico"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BodyExtension(c.content_type, c.fallback), c.want) << c.content_type;
  }
}

TEST(BodyNamesTest, NamesAndReferences) {
  EXPECT_EQ(ExtensionOf("photo.PNG"), ".png");
  EXPECT_EQ(ExtensionOf("noext"), ".bin");
  EXPECT_EQ(ExtensionOf("a.dir/noext"), ".bin");
  EXPECT_EQ(ExtensionOf("a.dir\\noext"), ".bin");
  EXPECT_EQ(BodyBase("/w/mocks/login.mock.json", ".mock.json"), "login");
  EXPECT_EQ(BodyBase("/w/mocks/login.MOCK.json", ".mock.json"), "login.MOCK.json");

  const fs::path folder = "/w/mocks";
  EXPECT_EQ(ResolveBody(folder, "login.body.json"), folder / "login.body.json");
  for (std::string bad :
       {"", "../x.body.json", "a/x.body.json", "a\\x.body.json", ".body.json", "x.json"}) {
    EXPECT_EQ(ResolveBody(folder, bad), fs::path()) << bad;
  }

  EXPECT_EQ(BodyContentType("photo.PNG"), "image/png");
  EXPECT_EQ(BodyContentType("login.body.json"), "application/json");
  EXPECT_EQ(BodyContentType("notes.txt"), "text/plain; charset=utf-8");
  EXPECT_EQ(BodyContentType("noext"), "");
  EXPECT_EQ(BodyContentType("a.json/noext"), "");
  EXPECT_EQ(BodyContentType("x.no-such-extension-anywhere"), "");
}

TEST(BodyNamesTest, CompleteRunesDropsACutCharacter) {
  const std::string cyrillic = "Привет";  // two bytes per letter
  EXPECT_EQ(CompleteRunes(cyrillic), cyrillic);
  EXPECT_EQ(CompleteRunes(cyrillic.substr(0, 5)), cyrillic.substr(0, 4));
  const std::string emoji = "ok\xF0\x9F\x98\x80";
  EXPECT_EQ(CompleteRunes(emoji.substr(0, 5)), "ok");
  EXPECT_EQ(CompleteRunes("\xFF\xFF\xFF\xFF\xFF"), "\xFF\xFF\xFF\xFF\xFF");
  EXPECT_EQ(CompleteRunes(""), "");
}

// A stream handing out its bytes in chunks of at most `step`.
ByteReader Chunks(std::string bytes, std::size_t step) {
  auto pos = std::make_shared<std::size_t>(0);
  return [bytes = std::move(bytes), step, pos](std::size_t max) -> l10n::Result<std::string> {
    std::size_t n = std::min({step, max, bytes.size() - *pos});
    std::string out = bytes.substr(*pos, n);
    *pos += n;
    return out;
  };
}

class BodyFilesTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-bodies"};
  void SetUp() override {
    l10n::Set("en");
    root_ = temp_.path();
  }
  fs::path Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
    return root_ / name;
  }
  std::string Read(const std::string& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) { return fs::exists(root_ / name); }
  fs::path root_;
};

TEST_F(BodyFilesTest, ReplaceWritesTheNewBodyBeforeRemovingTheOld) {
  fs::path current = Write("login.body.txt", "old");
  auto name = WriteBody(root_, "login", current, "application/json", ReplaceBody("{}"));
  ASSERT_TRUE(name) << name.error().Message();
  EXPECT_EQ(*name, "login.body.json");
  EXPECT_EQ(Read("login.body.json"), "{}");
  EXPECT_FALSE(Exists("login.body.txt"));
  struct stat st;
  ASSERT_EQ(::stat((root_ / "login.body.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644);

  // Without a content type: text or binary by the bytes; an empty body is still a file.
  EXPECT_EQ(*WriteBody(root_, "a", "", "", ReplaceBody("\xFF\xFE")), "a.body.bin");
  EXPECT_EQ(*WriteBody(root_, "b", "", "", ReplaceBody("")), "b.body.txt");
  EXPECT_TRUE(Exists("b.body.txt"));
}

TEST_F(BodyFilesTest, SameFileUnderAnotherCaseIsRenamedNotDeleted) {
  // A hard link stands in for a case-insensitive file system: two names, one entry.
  fs::path current = Write("Login.body.JSON", "old");
  fs::create_hard_link(current, root_ / "Login.body.json");
  auto name = WriteBody(root_, "Login", current, "application/json", ReplaceBody("new"));
  ASSERT_TRUE(name) << name.error().Message();
  EXPECT_EQ(*name, "Login.body.json");
  EXPECT_EQ(Read("Login.body.json"), "new");
}

TEST_F(BodyFilesTest, CopyTakesTheExtensionOfTheSource) {
  fs::path photo = Write("photo.PNG", "\x89PNG");
  EXPECT_EQ(*WriteBody(root_, "a", "", "", CopyBody(photo)), "a.body.png");
  EXPECT_EQ(Read("a.body.png"), "\x89PNG");
  fs::path raw = Write("raw", "\x89PNG");
  EXPECT_EQ(*WriteBody(root_, "b", "", "image/png", CopyBody(raw)), "b.body.png");
  EXPECT_EQ(*WriteBody(root_, "c", "", "", CopyBody(raw)), "c.body.bin");

  // A failed copy leaves the current body as it was.
  fs::path current = Write("d.body.txt", "keep me");
  auto failed = WriteBody(root_, "d", current, "", CopyBody(root_ / "missing.json"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Key(), "platform.vault.error.open-body-file");
  EXPECT_EQ(Read("d.body.txt"), "keep me");
  // A link as the source is refused.
  fs::create_symlink(photo, root_ / "link.png");
  EXPECT_FALSE(WriteBody(root_, "e", "", "", CopyBody(root_ / "link.png")));
}

TEST_F(BodyFilesTest, KeepRenamesRemoveDeletes) {
  EXPECT_EQ(*WriteBody(root_, "x", "", "", BodyChange{}), "");
  fs::path current = Write("old.body.JSON", "{}");
  auto kept = WriteBody(root_, "new", current, "text/plain", BodyChange{});
  ASSERT_TRUE(kept) << kept.error().Message();
  EXPECT_EQ(*kept, "new.body.json");
  EXPECT_EQ(Read("new.body.json"), "{}");
  EXPECT_FALSE(Exists("old.body.JSON"));
  BodyChange odd;
  odd.mode = static_cast<BodyMode>(42);
  EXPECT_EQ(*WriteBody(root_, "new", root_ / "new.body.json", "", odd), "new.body.json");

  BodyChange remove;
  remove.mode = BodyRemove;
  EXPECT_EQ(*WriteBody(root_, "new", root_ / "new.body.json", "", remove), "");
  EXPECT_FALSE(Exists("new.body.json"));
  EXPECT_TRUE(RemoveBody(root_ / "new.body.json"));  // already gone: no failure
}

TEST_F(BodyFilesTest, StreamSniffsTheFirstBytes) {
  // A two-byte letter straddles the 512-byte window.
  std::string text = std::string(511, 'a') + "Ж" + std::string(2000, 'b');
  auto name = WriteBody(root_, "s", "", "", StreamBody(Chunks(text, 100)));
  ASSERT_TRUE(name) << name.error().Message();
  EXPECT_EQ(*name, "s.body.txt");
  EXPECT_EQ(Read("s.body.txt"), text);

  std::string binary = std::string("\x00\xFF\xFE", 3) + std::string(1000, '\x01');
  EXPECT_EQ(*WriteBody(root_, "b", "", "", StreamBody(Chunks(binary, 7))), "b.body.bin");
  EXPECT_EQ(Read("b.body.bin"), binary);

  // An empty stream removes the previous body.
  fs::path current = Write("e.body.txt", "old");
  EXPECT_EQ(*WriteBody(root_, "e", current, "text/plain", StreamBody(Chunks("", 1))), "");
  EXPECT_FALSE(Exists("e.body.txt"));

  // A failing stream leaves the current body.
  current = Write("f.body.txt", "old");
  ByteReader broken = [](std::size_t) -> l10n::Result<std::string> {
    return std::unexpected(l10n::Error::Plain("connection reset"));
  };
  auto failed = WriteBody(root_, "f", current, "", StreamBody(broken));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "couldn’t read the body: connection reset");
  EXPECT_EQ(Read("f.body.txt"), "old");
}

TEST_F(BodyFilesTest, ReadBodyIncludesOnlySmallText) {
  auto empty = ReadBody("");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");

  Write("small.body.json", "{\"a\":1}");
  auto small = ReadBody(root_ / "small.body.json");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->name, "small.body.json");
  EXPECT_EQ(small->size, 7);
  EXPECT_EQ(small->content_type, "application/json");
  EXPECT_TRUE(small->textual);
  EXPECT_EQ(small->text, "{\"a\":1}");

  Write("big.body.json", std::string(2 << 20, ' '));
  auto big = ReadBody(root_ / "big.body.json");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->size, 2 << 20);
  EXPECT_EQ(big->content_type, "application/json");
  EXPECT_FALSE(big->textual);
  EXPECT_EQ(big->text, "");

  Write("data.body.bin", "plain ascii");
  EXPECT_FALSE(ReadBody(root_ / "data.body.bin")->textual);
  Write("bad.body.txt", "\xFF");
  EXPECT_FALSE(ReadBody(root_ / "bad.body.txt")->textual);

  auto missing = ReadBody(root_ / "missing.body.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Key(), "platform.vault.error.open-body-file");
  EXPECT_TRUE(l10n::IsNotExist(missing.error()));
}

}  // namespace
}  // namespace dravo::vault
