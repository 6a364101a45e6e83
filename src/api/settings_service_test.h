#pragma once

// A real runtime over a temporary home folder, and the window shell's doubles, for the tests of
// the services that work on settings, workspaces and the shell.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "api/methods.h"
#include "api/shell_doubles_test.h"
#include "app/fixtures_test.h"
#include "app/runtime.h"
#include "l10n/lang.h"

namespace dravo::api::testing {

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto runtime = app::Runtime::Bootstrap(false);
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
  }
  void TearDown() override {
    if (runtime_) {
      EXPECT_TRUE(runtime_->CloseContext({}));
    }
    l10n::Set("en");
  }

  // A folder below the temporary home, created.
  std::filesystem::path Folder(const std::string& name) {
    std::filesystem::path folder = home_.path() / "spaces" / name;
    std::filesystem::create_directories(folder);
    return folder;
  }
  std::filesystem::path Logs() const { return runtime_->Paths().logs; }
  std::string Call(std::string_view service, std::string_view method, std::string_view args) {
    auto answer = methods_.Call(service, method, args);
    EXPECT_TRUE(answer) << service << "." << method << ": " << answer.error().Message();
    return answer ? *answer : std::string();
  }

  // The runtime goes first: listeners registered on it may hold the broadcaster.
  app::testing::IsolatedHome home_;
  RecordingBroadcaster broadcast_;
  FakeShell shell_;
  Methods methods_;
  std::unique_ptr<app::Runtime> runtime_;
};

}  // namespace dravo::api::testing
