#pragma once

// A workspace folder for the tests: the manifest, mocks for api.shop.test and the cases
// "Payment OK" and "Refund", in a private temporary folder with the per-user folders beside it.

#include <filesystem>
#include <string>

#include "platform/paths/paths.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::dravomocks::testing {

class ShopWorkspace {
 public:
  ShopWorkspace() {
    Write(".varnholt/workspace.json",
          R"({"format":1,"id":"ws-shop","name":"Shop","createdAt":"2026-01-02T03:04:05Z"})");
    Write(
        "mocks/pay.mock.json",
        R"({"id":"m-pay","name":"Pay","enabled":true,"match":{"method":"POST","host":"api.shop.test","path":"/pay"},"response":{"status":201}})");
    Write("cases/payment-ok/case.json", R"({"id":"c-ok","name":"Payment OK"})");
    Write("cases/payment-ok/m-pay.override.json", R"({"mockId":"m-pay","status":200})");
    Write("cases/refund/case.json", R"({"id":"c-refund","name":"Refund"})");
    Write("cases/refund/m-pay.override.json", R"({"mockId":"m-pay","status":402})");
    Write("cases/refund/m-other.override.json", R"({"mockId":"m-other","enabled":false})");
  }

  void Write(const std::string& name, const std::string& text) const {
    dravo::testing::WriteFile(root() / name, text);
  }
  std::filesystem::path root() const { return dir_.path() / "shop"; }
  paths::Layout layout() const { return paths::LayoutFor(dir_.path() / "home", "Dravo"); }

 private:
  dravo::testing::TempDir dir_{"dravo-mocks"};
};

}  // namespace dravo::dravomocks::testing
