#include "app/mocks/mock_bodies.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir.h"

namespace dravo::app::mockbodies {
namespace {

namespace fs = std::filesystem;

class MockBodiesTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, std::string_view bytes) {
    fs::path path = temp_.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  dravo::testing::TempDir temp_;
};

TEST_F(MockBodiesTest, ResponseHeadersTakeTheFilesTypeOnlyWhenNoneIsGiven) {
  struct Case {
    std::vector<mocks::Header> headers;
    std::string body_file;
    std::vector<mocks::Header> want;
  };
  const std::vector<Case> cases = {
      {{}, "logo.body.png", {{"Content-Type", "image/png"}}},
      {{{"content-TYPE", "text/plain"}}, "logo.body.png", {{"content-TYPE", "text/plain"}}},
      {{{"Content-Type", ""}, {"X", "1"}},
       "a.body.json",
       {{"Content-Type", "application/json"}, {"X", "1"}}},
      {{}, "noextension", {}},
      {{{"X", "1"}}, "", {{"X", "1"}}},
  };
  for (const auto& c : cases) {
    mocks::Response response;
    response.headers = c.headers;
    response.body_file = c.body_file;
    EXPECT_EQ(ResponseHeaders(response), c.want) << c.body_file;
    EXPECT_EQ(response.headers, c.headers) << "the stored response is never changed";
  }
}

TEST_F(MockBodiesTest, DescribeBody) {
  auto [none, none_available] = DescribeBody("");
  EXPECT_TRUE(none_available);
  EXPECT_TRUE(none.name.empty());
  auto [gone, gone_available] = DescribeBody((temp_.path() / "gone.body.json").string());
  EXPECT_FALSE(gone_available);
  EXPECT_EQ(gone.name, "gone.body.json");
  auto [text, text_available] = DescribeBody(File("a.body.json", std::string(1 << 20, 'a')));
  EXPECT_TRUE(text_available);
  EXPECT_TRUE(text.textual);
  auto [big, big_available] = DescribeBody(File("b.body.json", std::string((1 << 20) + 1, 'a')));
  EXPECT_TRUE(big_available);
  EXPECT_FALSE(big.textual);
}

TEST_F(MockBodiesTest, PreviewsImagesUpToTheLimit) {
  auto exact = BodyPreview(File("exact.body.png", std::string(kPreviewLimit, 'x')));
  ASSERT_TRUE(exact);
  EXPECT_TRUE(exact->starts_with("data:image/png;base64,eHh4"));
  auto over = BodyPreview(File("over.body.png", std::string(kPreviewLimit + 1, 'x')));
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->empty());
  auto text = BodyPreview(File("t.body.json", "{}"));
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->empty());
  EXPECT_FALSE(BodyPreview((temp_.path() / "missing.body.png").string()));
}

TEST_F(MockBodiesTest, ChosenFilesMustBeRegularFilesNotLinks) {
  auto chosen = DescribeChosenFile(File("photo.png", "12345"));
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->name, "photo.png");
  EXPECT_EQ(chosen->size, 5);
  EXPECT_EQ(chosen->content_type, "image/png");

  fs::create_directory(temp_.path() / "folder");
  auto folder = DescribeChosenFile((temp_.path() / "folder").string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "“folder” isn’t a file");
  fs::create_symlink(temp_.path() / "photo.png", temp_.path() / "link.png");
  auto link = DescribeChosenFile((temp_.path() / "link.png").string());
  ASSERT_FALSE(link) << "a link is refused even when it leads to a file";
  EXPECT_EQ(link.error().Message(), "“link.png” isn’t a file");
  auto missing = DescribeChosenFile((temp_.path() / "nothing").string());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Message().starts_with("couldn’t read the chosen file"));
}

}  // namespace
}  // namespace dravo::app::mockbodies
