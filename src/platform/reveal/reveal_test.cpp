#include "platform/reveal/reveal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/reveal/launch.h"

namespace dravo::reveal {
namespace {

namespace fs = std::filesystem;

// Puts scripts named like the system's tools first on PATH: each records its arguments, one
// per line, into <name>.args and exits with the status given.
class RevealTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("reveal-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    saved_path_ = std::getenv("PATH");
    ::setenv("PATH", (root_ / "bin").c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(root_);
  }

  void Tool(const std::string& name, int status) {
    fs::path script = root_ / "bin" / name;
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                          << (root_ / (name + ".part")).string() << "\n/bin/mv "
                          << (root_ / (name + ".part")).string() << " "
                          << (root_ / (name + ".args")).string() << "\nexit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  // The arguments the tool was started with, waiting for it a while; empty if it never ran.
  std::vector<std::string> Args(const std::string& name) {
    fs::path file = root_ / (name + ".args");
    for (int i = 0; i < 200 && !fs::exists(file); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::vector<std::string> args;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  fs::path root_;
  std::string saved_path_;
};

TEST_F(RevealTest, MissingPathIsTheFixedErrorWithTheCleanedPath) {
  std::string missing = root_.string() + "/./a/../nothing//";
  auto revealed = InFileManager(missing);
  ASSERT_FALSE(revealed);
  EXPECT_TRUE(revealed.error().Is(kFileFolderNotFound));
  EXPECT_EQ(revealed.error().Message(), "file or folder not found: " + root_.string() + "/nothing");
}

TEST_F(RevealTest, AsksTheFileManagerToSelectTheCleanedPath) {
  Tool("dbus-send", 0);
  fs::create_directories(root_ / "data");
  std::ofstream(root_ / "data" / "report, final.html") << "x";
  ASSERT_TRUE(InFileManager(root_.string() + "/./bin/../data//report, final.html"));
  auto args = Args("dbus-send");
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[0], "--session");
  EXPECT_EQ(args[2], "--dest=org.freedesktop.FileManager1");
  EXPECT_EQ(args[5], "org.freedesktop.FileManager1.ShowItems");
  // Encoded so that dbus-send cannot split the list at the comma.
  EXPECT_EQ(args[6], "array:string:file://" + root_.string() + "/data/report%2C%20final.html");
  EXPECT_EQ(args[7], "string:");
}

TEST_F(RevealTest, WithoutAFileManagerServiceOpensTheParentFolder) {
  Tool("dbus-send", 1);
  Tool("xdg-open", 0);
  fs::create_directories(root_ / "data");
  ASSERT_TRUE(InFileManager((root_ / "data").string()));
  EXPECT_EQ(Args("xdg-open"), std::vector<std::string>{root_.string()});
}

TEST_F(RevealTest, NoToolToStartIsTheShowError) {
  auto revealed = InFileManager(root_.string());
  ASSERT_FALSE(revealed);
  EXPECT_FALSE(revealed.error().Is(kFileFolderNotFound));
  EXPECT_TRUE(revealed.error().Message().starts_with("couldn’t show in the file manager: "))
      << revealed.error().Message();
}

TEST(LaunchTest, ReportsTheExitStatusAndStartFailures) {
  std::promise<int> status;
  auto ended = status.get_future();
  ASSERT_TRUE(Launch({"sh", "-c", "exit 3"}, [&](int code) { status.set_value(code); }));
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ended.get(), 3);
  auto missing = Launch({"/nonexistent/program"});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().Message().find("No such file"), std::string::npos);
}

}  // namespace
}  // namespace dravo::reveal
