#include "domain/uptime/shape_remark.h"

#include <gtest/gtest.h>

namespace dravo::uptime {
namespace {

BeatShape Changed(std::string kind, int total) {
  BeatShape shape;
  shape.total = total;
  shape.paths.push_back(
      {.path = "total", .kind = std::move(kind), .was = {"number", "string"}, .now = {"null"}});
  return shape;
}

Verdict Passed() { return {.status = "up", .message = {}, .cause = {}, .remarks = {}}; }

TEST(ShapeRemarkTest, AChangeDegradesAPassUnlessTheMonitorIgnoresIt) {
  struct Case {
    BeatShape shape;
    bool ignore;
    std::string status;
    std::string key;
    std::string text;
  } cases[] = {
      {Changed("added", 1), false, "degraded", "domain.uptime.fail.shape-added",
       "response model changed: new field total"},
      {Changed("missing", 4), false, "degraded", "domain.uptime.fail.shape-missing-more",
       "response model changed: no total field and 3 more fields"},
      {Changed("null", 1), false, "degraded", "domain.uptime.fail.shape-type",
       "response model changed: total — number | string → null"},
      {Changed("added", 1), true, "up", "", ""},
  };
  for (const Case& c : cases) {
    Monitor monitor;
    monitor.ignore_shape = c.ignore;
    const Verdict v = RemarkShape(c.shape, monitor, Passed());
    EXPECT_EQ(v.status, c.status) << c.key;
    EXPECT_EQ(v.remarks, kRemarkShape) << c.key;
    EXPECT_EQ(v.message.key(), c.key);
    if (!c.text.empty()) {
      EXPECT_EQ(v.message.String(), c.text);
    }
  }
}

TEST(ShapeRemarkTest, FailuresAndUnchangedModelsAreLeftAlone) {
  Verdict down{.status = "down", .message = {}, .cause = "server-error", .remarks = {}};
  EXPECT_EQ(RemarkShape(Changed("added", 1), Monitor{}, down).remarks, Remarks{});
  EXPECT_EQ(RemarkShape(BeatShape{}, Monitor{}, Passed()).status, "up");
}

}  // namespace
}  // namespace dravo::uptime
