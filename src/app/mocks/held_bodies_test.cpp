#include "app/mocks/held_bodies.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "testing/temp_dir.h"

namespace dravo::app::mockbodies {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HeldBodiesTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, std::string_view bytes) {
    fs::path path = temp_.path() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path.string();
  }
  // What an answer would send.
  static std::string Sent(mockserver::OpenedBody& body) {
    if (body.bytes) return *body.bytes;
    std::string out;
    std::array<char, 256> buffer;
    while (auto got = body.stream->Read(buffer)) {
      if (*got == 0) break;
      out.append(buffer.data(), *got);
    }
    return out;
  }
  dravo::testing::TempDir temp_;
};

// Held at once, so that each change below meets a held body.
constexpr HeldBodies::Limits kHeldAtOnce{.settled = 0ns};

TEST_F(HeldBodiesTest, AHeldBodyGivesWayToEveryChangeOfItsFile) {
  struct Case {
    std::string name;
    std::function<void(const std::string& path)> change;
    std::string want;  // empty: the open fails
  };
  const std::vector<Case> cases = {
      {"rewritten longer", [&](auto&) { Write("body.json", R"({"v":22})"); }, R"({"v":22})"},
      {"same size a tick later",
       [&](auto&) {
         std::this_thread::sleep_for(30ms);
         Write("body.json", R"({"v":2})");
       },
       R"({"v":2})"},
      {"same size, its time put back as a copy that keeps times does",
       [&](auto& path) {
         auto time = fs::last_write_time(path);
         Write("body.json", R"({"v":5})");
         fs::last_write_time(path, time);
       },
       R"({"v":5})"},
      {"renamed over", [&](auto& path) { fs::rename(Write("new.json", "[3]"), path); }, "[3]"},
      {"a link now",
       [&](auto& path) {
         fs::remove(path);
         fs::create_symlink(Write("other.json", "[4]"), path);
       },
       ""},
      {"removed", [&](auto& path) { fs::remove(path); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bodies = std::make_shared<HeldBodies>(kHeldAtOnce);
    std::string path = Write("body.json", R"({"v":1})");
    auto first = bodies->Open(path);
    ASSERT_TRUE(first);
    auto again = bodies->Open(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->bytes, first->bytes) << "an unchanged file is answered from memory";

    c.change(path);
    auto changed = bodies->Open(path);
    if (c.want.empty()) {
      EXPECT_FALSE(changed);
    } else {
      ASSERT_TRUE(changed);
      EXPECT_EQ(Sent(*changed), c.want);
    }
    fs::remove_all(temp_.path());
    fs::create_directories(temp_.path());
  }
}

// A second write in the same tick of the file system's clock could leave every time as it was,
// so a body read right after a change is not held.
TEST_F(HeldBodiesTest, ABodyReadRightAfterAChangeIsNotHeld) {
  auto bodies = std::make_shared<HeldBodies>();
  std::string path = Write("body.json", R"({"v":1})");
  auto first = bodies->Open(path);
  auto again = bodies->Open(path);
  ASSERT_TRUE(first && again);
  EXPECT_NE(again->bytes, first->bytes);
  Write("body.json", R"({"v":2})");
  auto second = bodies->Open(path);
  ASSERT_TRUE(second);
  EXPECT_EQ(Sent(*second), R"({"v":2})");
}

// Replacing one name of a file with two leaves the file whole under the other.
TEST_F(HeldBodiesTest, AFileWithASecondNameIsNotHeld) {
  auto bodies = std::make_shared<HeldBodies>(kHeldAtOnce);
  std::string path = Write("body.json", R"({"v":1})");
  fs::create_hard_link(path, temp_.path() / "copy.json");
  auto first = bodies->Open(path);
  auto again = bodies->Open(path);
  ASSERT_TRUE(first && again);
  EXPECT_NE(again->bytes, first->bytes);
  fs::rename(Write("new.json", "[2]"), path);
  auto replaced = bodies->Open(path);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(Sent(*replaced), "[2]");
}

// A folder moved away with another in its place leaves the held file unchanged under its old
// folder; the reload it brings hands the opener new definitions.
TEST_F(HeldBodiesTest, ABodyHeldUnderEarlierDefinitionsIsReadAgain) {
  auto bodies = std::make_shared<HeldBodies>(kHeldAtOnce);
  auto before = std::make_shared<const int>(1);
  fs::create_directory(temp_.path() / "server");
  std::string path = Write("server/body.json", "[1]");
  auto first = bodies->Open(path, before);
  auto again = bodies->Open(path, before);
  ASSERT_TRUE(first && again);
  ASSERT_EQ(again->bytes, first->bytes) << "held";

  fs::rename(temp_.path() / "server", temp_.path() / "server.old");
  fs::create_directory(temp_.path() / "server");
  Write("server/body.json", "[2]");
  before.reset();
  auto reloaded = bodies->Open(path, std::make_shared<const int>(2));
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(Sent(*reloaded), "[2]");
}

TEST_F(HeldBodiesTest, OnlyBodiesWithinTheLimitsAreHeld) {
  auto bodies =
      std::make_shared<HeldBodies>(HeldBodies::Limits{.each = 4, .total = 6, .settled = 0ns});
  std::string large = Write("large.txt", "12345");
  auto streamed = bodies->Open(large);
  ASSERT_TRUE(streamed);
  EXPECT_FALSE(streamed->bytes);
  EXPECT_EQ(Sent(*streamed), "12345");

  std::string a = Write("a.txt", "1234");
  std::string b = Write("b.txt", "5678");
  auto a1 = bodies->Open(a);
  auto b1 = bodies->Open(b);
  auto a2 = bodies->Open(a);
  auto b2 = bodies->Open(b);
  ASSERT_TRUE(a1 && b1 && a2 && b2);
  EXPECT_EQ(a2->bytes, a1->bytes);
  EXPECT_NE(b2->bytes, b1->bytes) << "past the total";
  EXPECT_EQ(Sent(*b2), "5678");
  EXPECT_EQ(bodies->Opener("", nullptr), nullptr);
}

}  // namespace
}  // namespace dravo::app::mockbodies
