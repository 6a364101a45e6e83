#include "app/certchecks/progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/scope_guard.h"
#include "l10n/lang.h"

namespace dravo::app {
namespace {

constexpr std::string_view kNbsp = "\u00a0";

CertCheckProgress Record(std::string_view set_id, std::string_view stage, std::int64_t hosts_done,
                         std::int64_t hosts_total, std::int64_t stores_done,
                         std::int64_t stores_total, std::int64_t stores_failed = 0) {
  CertCheckProgress p;
  p.workspace_id = set_id.empty() ? "" : "ws";
  p.set_id = std::string(set_id);
  p.trigger = std::string(kTriggerManual);
  p.stage = std::string(stage);
  p.hosts_done = hosts_done;
  p.hosts_total = hosts_total;
  p.stores_done = stores_done;
  p.stores_total = stores_total;
  p.stores_failed = stores_failed;
  return p;
}

TEST(CertCheckProgress, RunningFractionAndText) {
  CertCheckProgress failed = Record("set", kStageFailed, 1, 3, 0, 2);
  failed.error = "the set file is damaged";
  CertCheckProgress blank = Record("set", "", 0, 3, 0, 2);
  blank.error = "something else";
  struct Case {
    const char* name;
    CertCheckProgress record;
    bool running;
    double fraction;
    std::string en;
    std::string ru;
  };
  const std::vector<Case> cases = {
      {"checking", Record("set", kStageChecking, 2, 3, 1, 2), true, 3.0 / 6,
       "Hosts: 2 of 3" + std::string(kNbsp) + "· root stores: 1 of 2",
       "Хосты: 2 из 3" + std::string(kNbsp) + "· корневые хранилища: 1 из 2"},
      {"checking, grouped digits", Record("set", kStageChecking, 1200, 12000, 0, 28), true,
       1200.0 / 12029, "Hosts: 1,200 of 12,000" + std::string(kNbsp) + "· root stores: 0 of 28",
       "Хосты: 1200 из 12\u00a0000" + std::string(kNbsp) + "· корневые хранилища: 0 из 28"},
      {"analyzing", Record("set", kStageAnalyzing, 3, 3, 2, 2), true, 5.0 / 6,
       "Checking chains against platform versions", "Проверка цепочек по версиям платформ"},
      {"set done", Record("set", kStageDone, 3, 3, 2, 2), false, 1, "Check complete",
       "Проверка завершена"},
      {"set canceled", Record("set", kStageCanceled, 1, 3, 0, 2), false, 1.0 / 6, "Check canceled",
       "Проверка отменена"},
      {"refreshing", Record("", kStageRefreshing, 0, 0, 4, 10), true, 0.4,
       "Updating root stores: 4 of 10", "Обновление корневых хранилищ: 4 из 10"},
      {"refresh all loaded, not yet done", Record("", kStageRefreshing, 0, 0, 10, 10), true, 1,
       "Updating root stores: 10 of 10", "Обновление корневых хранилищ: 10 из 10"},
      {"refresh done partly", Record("", kStageDone, 0, 0, 10, 10, 2), false, 1,
       "Root stores updated: 8 of 10", "Корневые хранилища обновлены: 8 из 10"},
      {"refresh done", Record("", kStageDone, 0, 0, 10, 10, 0), false, 1, "Root stores updated",
       "Корневые хранилища обновлены"},
      {"refresh canceled", Record("", kStageCanceled, 0, 0, 3, 10), false, 0.3,
       "Root store update canceled", "Обновление корневых хранилищ отменено"},
      {"refresh of nothing", Record("", kStageRefreshing, 0, 0, 0, 0), true, 0,
       "Updating root stores: 0 of 0", "Обновление корневых хранилищ: 0 из 0"},
      {"failed", failed, false, 1.0 / 6, "the set file is damaged", "the set file is damaged"},
      {"empty stage", blank, true, 0, "something else", "something else"},
  };
  auto restore = base::ScopeGuard([] { l10n::Set("en"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record.Running(), c.running);
    EXPECT_DOUBLE_EQ(c.record.Fraction(), c.fraction);
    l10n::Set("en");
    EXPECT_EQ(c.record.Text(), c.en);
    l10n::Set("ru");
    EXPECT_EQ(c.record.Text(), c.ru);
  }
}

TEST(CertTracker, ChangesAndFailures) {
  std::vector<CertCheckProgress> reports;
  CertTracker tracker(Record("set", kStageChecking, 0, 2, 0, 1),
                      [&](const CertCheckProgress& p) { reports.push_back(p); });
  tracker.Emit();
  for (int i = 0; i < 5; ++i) {
    tracker.Host();
    tracker.Store();
  }
  tracker.Stage(kStageAnalyzing);
  tracker.Finish();
  ASSERT_EQ(reports.size(), 13u);
  EXPECT_EQ(reports.front(), Record("set", kStageChecking, 0, 2, 0, 1));
  EXPECT_EQ(reports[11].stage, kStageAnalyzing);
  EXPECT_EQ(reports.back(), Record("set", kStageDone, 2, 2, 1, 1));

  const l10n::Error canceled = l10n::ContextEndError(true, "context canceled");
  struct Case {
    const char* name;
    l10n::Error error;
    std::string_view stage;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"cancel", canceled, kStageCanceled, ""},
      {"wrapped cancel", l10n::Error::Annotated(canceled, "probing"), kStageCanceled, ""},
      {"named cancel", l10n::Error::Named("hosts", canceled), kStageCanceled, ""},
      {"deadline", l10n::ContextEndError(false, "context deadline exceeded"), kStageFailed,
       "context deadline exceeded"},
      {"other", l10n::Error::Plain("no root store loaded"), kStageFailed, "no root store loaded"},
  };
  for (const Case& c : cases) {
    CertCheckProgress last;
    CertTracker failing(Record("set", kStageChecking, 0, 1, 0, 1),
                        [&](const CertCheckProgress& p) { last = p; });
    failing.Fail(c.error);
    EXPECT_EQ(last.stage, c.stage) << c.name;
    EXPECT_EQ(last.error, c.text) << c.name;
    EXPECT_FALSE(last.Running()) << c.name;
  }
}

TEST(CertTracker, ConcurrentReportsStayWithinTotalsAndInOrder) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 200;
  std::atomic<bool> inside{false};
  std::atomic<bool> overlapped{false};
  std::vector<CertCheckProgress> reports;  // written under the tracker's lock only
  CertTracker tracker(Record("set", kStageChecking, 0, 500, 0, 300),
                      [&](const CertCheckProgress& p) {
                        if (inside.exchange(true)) overlapped = true;
                        reports.push_back(p);
                        inside = false;
                      });
  tracker.Emit();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kCalls; ++i) {
          tracker.Host();
          tracker.Store();
        }
      });
    }
  }
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(reports.size(), 1u + 2u * kThreads * kCalls);
  for (std::size_t i = 1; i < reports.size(); ++i) {
    const auto& before = reports[i - 1];
    const auto& now = reports[i];
    EXPECT_LE(now.hosts_done, now.hosts_total);
    EXPECT_LE(now.stores_done, now.stores_total);
    // Each report follows exactly one change of the one before it.
    const auto step = (now.hosts_done - before.hosts_done) + (now.stores_done - before.stores_done);
    ASSERT_TRUE(step == 0 || step == 1) << i;
  }
  EXPECT_EQ(reports.back().hosts_done, 500);
  EXPECT_EQ(reports.back().stores_done, 300);
}

}  // namespace
}  // namespace dravo::app
