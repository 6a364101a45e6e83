// The monitor catalogue of the monitoring service, called the way the front end calls it: method
// names and JSON argument arrays through the service binding against a real workspace, checks
// sent to the monitoring tests' loopback status server.

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "api/marshal_error.h"
#include "api/monitoring/monitoring_service_test.h"
#include "app/monitoring_session.h"
#include "app/shared/errors.h"
#include "platform/storage/vault/environments.h"
#include "testing/files.h"
#include "testing/peer.h"
#include "testing/temp_dir.h"

namespace dravo::api {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// Fixture for tests of monitors, folders and stands. A test that needs a workspace calls Open
// first: origin_ stays null until then, and SaveDraft dereferences it. The first test leaves Open
// out on purpose, to see the answers without a workspace.
class MonitoringCatalogueTest : public testing::MonitoringRuntimeTest {
 protected:
  // Opens a workspace with the environment "e1" and a status server to check.
  void Open() {
    space_ = Folder("space");
    // The ASSERT macros work only in a function returning void, and a failed one leaves Open, not
    // the test that called it.
    ASSERT_TRUE(runtime_->OpenWorkspace({}, space_.string()));
    auto session = runtime_->MonitoringSession();
    ASSERT_TRUE(session);
    apiclient::Environment environment;
    environment.id = apiclient::EnvironmentID("e1");
    environment.name = "Staging";
    // The stands test names "e1" in its arguments, and a stand of an environment the workspace
    // lacks is refused, so it has to be stored beforehand.
    ASSERT_TRUE((*session)->Environments().Save(base::Context(), environment));
    // Without the variable the script is looked for from the current directory, so the test then
    // has to be started in the source root.
    const char* root = std::getenv("DRAVO_SOURCE_DIR");
    origin_ = std::make_unique<dravo::testing::Peer>(std::vector<std::string>{
        "python3", std::string(root ? root : ".") + "/src/app/monitoring/testdata/status_server.py",
        origin_dir_.path().string()});
  }

  // The code the front end receives with the failure.
  std::string Code(std::string_view method, std::string_view args) {
    // The error goes through the same marshalling as on its way to the front end. When that yields
    // no JSON the result is empty, which then differs from the code a test expects.
    auto described = MarshalError(Failure(method, args));
    if (!described) return {};
    ErrorDTO error;
    EXPECT_TRUE(base::json::Unmarshal(*described, error)) << *described;
    return error.error_code;
  }
  // A failed parse marks the test as failed and prints the text, but the value is still returned,
  // so the caller's own checks run on whatever was filled in.
  template <class T>
  T Decode(const std::string& json) {
    T out;
    EXPECT_TRUE(base::json::Unmarshal(json, out)) << json;
    return out;
  }
  // Gives a JSON literal to paste into an argument array: a string comes back quoted and escaped,
  // so callers add no quotes around it.
  std::string Encode(const auto& value) {
    auto json = base::json::Marshal(value);
    EXPECT_TRUE(json);
    return json ? *json : std::string();
  }
  // The draft as the page fills it in, saved into `folder`.
  MonitorDTO SaveDraft(const std::string& name, const std::string& folder) {
    // The identifier and the remaining defaults come from the service itself, so only the fields a
    // user would type are replaced here.
    auto draft = Decode<MonitorDTO>(Ok("Draft"));
    draft.name = name;
    // With an hour between checks, a repeat cannot fall due within a short test. The folder test
    // counts on this when it expects exactly one sample.
    draft.interval_seconds = 3600;
    draft.request.url = "http://" + origin_->Origin() + "/health";
    // The arguments are the folder, the monitor and the overwrite flag, as in
    // ["shop",{...},false]. The answer, not the draft, is returned because it carries the revision
    // a later save must send.
    return Decode<MonitorDTO>(Ok("Save", "[" + Encode(folder) + "," + Encode(draft) + ",false]"));
  }
  // Whether an event of that name holding every part came within a generous time.
  bool Saw(std::string_view name, const std::vector<std::string>& parts) {
    // Events are polled because they may arrive after the call has answered. The loop ends at the
    // first match, so the 30 seconds are spent only on a failure.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& event : broadcast_.Events()) {
        if (event.name != name || event.data.empty()) continue;
        bool all = true;
        // The parts have to occur together in one event; parts spread over two events do not
        // count. An empty list matches the first event of that name that has data.
        for (const auto& part : parts)
          all = all && event.data.front().find(part) != std::string::npos;
        if (all) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  fs::path space_;
  // Declared before origin_ so that it is destroyed after it: the server was given this
  // directory's path.
  dravo::testing::TempDir origin_dir_{"status-origin"};
  std::unique_ptr<dravo::testing::Peer> origin_;
};

TEST_F(MonitoringCatalogueTest, WithoutAWorkspaceTheOverviewIsEmptyAndTheRestFails) {
  EXPECT_EQ(Ok("Overview", "[20]"),
            R"({"states":[],"recent":{},"uptime":{},"latency":{},"stands":[]})");
  // The arguments have the shape each method takes, so that the missing workspace is what the call
  // fails on and not the reading of its arguments.
  for (const auto& [method, args] : std::vector<std::pair<std::string, std::string>>{
           {"Get", R"(["m1"])"},
           {"Save", R"(["", {"id":"m1","name":"A"}, false])"},
           {"Delete", R"(["m1"])"},
           {"Move", R"(["m1", "a"])"},
           {"CreateFolder", R"(["", "a"])"},
           {"RenameFolder", R"(["a", "b"])"},
           {"MoveFolder", R"(["a", "b"])"},
           {"DeleteFolder", R"(["a"])"},
           {"SetPaused", R"([["m1"], true])"},
           {"SetFolderPaused", R"(["a", true])"},
           {"FolderSettings", R"(["a", true])"},
           {"UpdateFolder", R"(["a", true, {"revision":""}, false])"},
           {"CheckFolder", R"(["a"])"},
           {"Stats", R"(["m1", "day"])"},
           {"FolderStands", R"(["a"])"},
           {"SaveFolderStands", R"(["a", [], "", false])"},
           {"CheckStands", R"([{"monitorIds":[],"folder":"a","stands":[]}])"},
           {"StandsChoice", "[]"},
           {"SetStandsChoice", R"([["e1"]])"},
           {"StandDiff", R"(["m1", "e1"])"}}) {
    EXPECT_TRUE(Failure(method, args).Is(app::kNoWorkspace)) << method;
  }
}

TEST_F(MonitoringCatalogueTest, SavesKeepTheRevisionAndAStaleOneConflictsUnlessOverwriting) {
  Open();
  // Saw also looks at events recorded earlier, so those from opening the workspace are dropped
  // before the save is made.
  broadcast_.Clear();
  const MonitorDTO saved = SaveDraft("Orders", "shop");
  EXPECT_EQ(saved.name, "Orders");
  EXPECT_EQ(saved.folder, "shop");
  EXPECT_EQ(saved.revision.size(), 24u);
  EXPECT_TRUE(fs::exists(space_ / "monitors" / "uptime" / "shop"));
  EXPECT_TRUE(Saw(kMonitoringUpdateEvent,
                  {R"("monitorsChanged":true)", R"("monitorId":")" + saved.id + "\""}));
  // The texts are compared whole, so a field that Get and Save answered differently would show up
  // here even if no line names it.
  EXPECT_EQ(Ok("Get", "[" + Encode(saved.id) + "]"), Encode(saved));

  // The copy still holds the revision of the first save, which is the current one, so this save is
  // accepted and the monitor gets a new revision.
  MonitorDTO edited = saved;
  edited.retries = 3;
  edited.shape_alert = false;
  const auto second = Decode<MonitorDTO>(Ok("Save", R"(["", )" + Encode(edited) + ",false]"));
  EXPECT_NE(second.revision, saved.revision);
  // The existing monitor stays in its folder whatever folder the page names.
  EXPECT_EQ(second.folder, "shop");
  EXPECT_FALSE(second.shape_alert);

  // Starts from the first answer again, so its revision is one save behind. Sent without
  // overwriting it is refused and the stored retries stay 3; sent with the flag set to true it
  // goes through and they become 5.
  MonitorDTO stale = saved;
  stale.retries = 5;
  EXPECT_EQ(Code("Save", R"(["", )" + Encode(stale) + ",false]"), "revision-conflict");
  EXPECT_EQ(Decode<MonitorDTO>(Ok("Get", "[" + Encode(saved.id) + "]")).retries, 3);
  EXPECT_EQ(Decode<MonitorDTO>(Ok("Save", R"(["", )" + Encode(stale) + ",true]")).retries, 5);
}

TEST_F(MonitoringCatalogueTest, FoldersArePausedResumedAndCheckedThroughTheirMonitors) {
  Open();
  const MonitorDTO orders = SaveDraft("Orders", "shop");
  // Placed one level deeper, so that the calls on "shop" below show that they reach nested folders
  // too.
  const MonitorDTO users = SaveDraft("Users", "shop/inner");
  EXPECT_EQ(Ok("CreateFolder", R"(["", "empty"])"), R"("empty")");

  // An empty folder checks nothing rather than every target.
  EXPECT_EQ(Ok("CheckFolder", R"(["empty"])"), "[]");
  const std::string checked = Ok("CheckFolder", R"(["shop"])");
  EXPECT_THAT(checked, HasSubstr(R"("monitorId":")" + orders.id + "\""));
  EXPECT_THAT(checked, HasSubstr(R"("monitorId":")" + users.id + "\""));
  EXPECT_THAT(checked, HasSubstr(R"("status":"up","statusCode":200)"));

  const std::string stats = Ok("Stats", "[" + Encode(orders.id) + R"(, "week"])");
  EXPECT_THAT(stats, HasSubstr(R"("incidents":[])"));
  const auto figures = Decode<MonitorStatsDTO>(stats);
  // One check that was up gives 1 / 1 = 1.0 for the day as well as for the year: time before the
  // first check does not lower the figure.
  EXPECT_EQ(figures.uptime_day, 1.0);
  EXPECT_EQ(figures.uptime_year, 1.0);
  EXPECT_EQ(figures.samples, 1);
  // A limit below 1 keeps one recent check per target.
  const auto overview = Decode<MonitoringOverviewDTO>(Ok("Overview", "[-5]"));
  // Asserted before the lookup below, since at() throws for a missing key.
  ASSERT_EQ(overview.recent.count(orders.id), 1u);
  EXPECT_EQ(overview.recent.at(orders.id).size(), 1u);
  EXPECT_EQ(overview.uptime.at(orders.id), 1.0);

  // Reads the monitor again through the service on each call, as the copies made above keep the
  // flag they were saved with.
  const auto paused = [&](const MonitorDTO& m) {
    return Decode<MonitorDTO>(Ok("Get", "[" + Encode(m.id) + "]")).paused;
  };
  Ok("SetFolderPaused", R"(["shop", true])");
  EXPECT_TRUE(paused(orders));
  EXPECT_TRUE(paused(users));
  // A single monitor can leave the pause set on its folder: the flag belongs to the monitors, so
  // "Orders" stays paused while "Users" runs again.
  Ok("SetPaused", "[[" + Encode(users.id) + "], false]");
  EXPECT_TRUE(paused(orders));
  EXPECT_FALSE(paused(users));
  Ok("SetFolderPaused", R"(["shop", false])");
  EXPECT_FALSE(paused(orders));

  // The second argument is only the new last part of the path, and the answer is the whole path:
  // "shop/inner" with "deep" gives "shop/deep".
  EXPECT_EQ(Ok("RenameFolder", R"(["shop/inner", "deep"])"), R"("shop/deep")");
  // The monitor is addressed by its identifier, which the renaming of its folder has not changed.
  Ok("Move", "[" + Encode(users.id) + R"(, "empty"])");
  EXPECT_EQ(Decode<MonitorDTO>(Ok("Get", "[" + Encode(users.id) + "]")).folder, "empty");
  Ok("Delete", "[" + Encode(users.id) + "]");
  Failure("Get", "[" + Encode(users.id) + "]");
}

TEST_F(MonitoringCatalogueTest, FolderSettingsShowAndTakeTheShapeAlertTheOtherWayRound) {
  Open();
  SaveDraft("Orders", "shop");
  SaveDraft("Users", "shop");
  const auto before = Decode<FolderSettingsDTO>(Ok("FolderSettings", R"(["shop", false])"));
  EXPECT_EQ(before.monitors, 2);
  EXPECT_EQ(before.shape_alert.applies, 2);
  EXPECT_TRUE(before.shape_alert.value);

  // Only the two fields set here turn up as applied in the answer. The revision comes from the
  // settings just read, which ties the change to the state the page showed.
  MonitorPatchDTO patch{.shape_alert = false, .revision = before.revision};
  patch.retries = 2;
  const std::string update = Ok("UpdateFolder", R"(["shop", false, )" + Encode(patch) + ", false]");
  EXPECT_THAT(update, HasSubstr(R"("monitors":2,"changed":2)"));
  EXPECT_THAT(update, HasSubstr(R"({"field":"retries","applied":2,"skipped":0})"));
  EXPECT_THAT(update, HasSubstr(R"({"field":"shapeAlert","applied":2,"skipped":0})"));
  const auto after = Decode<FolderSettingsDTO>(Ok("FolderSettings", R"(["shop", false])"));
  EXPECT_FALSE(after.shape_alert.value);
  // `same` tells that the folder's monitors agree on the value; here both took the change.
  EXPECT_TRUE(after.shape_alert.same);
  EXPECT_EQ(after.retries.value, 2);
  // The revision read before the change no longer matches the folder's monitors.
  EXPECT_EQ(Code("UpdateFolder", R"(["shop", false, )" + Encode(patch) + ", false]"),
            "revision-conflict");
}

TEST_F(MonitoringCatalogueTest, StandsMustNameKnownEnvironmentsAndRunOnTheChosenOnes) {
  Open();
  const MonitorDTO orders = SaveDraft("Orders", "shop");
  // The folder has no stands yet, so the save goes out with an empty revision.
  const std::string first =
      Ok("SaveFolderStands", R"(["shop", [{"environmentId":"e1","scheduled":false}], "", false])");
  EXPECT_THAT(first, HasSubstr(R"("stands":[{"environmentId":"e1","scheduled":false}])"));
  EXPECT_THAT(first, HasSubstr(R"("chosen":[],"limit":5)"));
  // Read for its revision, which the next save sends. With a current revision, the refusal below
  // can only come from the unknown environment and not from a conflict.
  const auto stands = Decode<FolderStandsDTO>(Ok("FolderStands", R"(["shop"])"));
  const fs::path file = space_ / "monitors" / "uptime" / "shop" / "folder.json";
  const std::string bytes = dravo::testing::ReadFile(file);
  ASSERT_FALSE(bytes.empty());

  // One known and one unknown environment: the save is refused as a whole, and the file keeps its
  // bytes instead of taking the valid half.
  EXPECT_EQ(Code("SaveFolderStands", R"(["shop", [{"environmentId":"e1","scheduled":true},)"
                                     R"({"environmentId":"nowhere","scheduled":true}], )" +
                                         Encode(stands.revision) + ", false]"),
            "stand-environment-unknown");
  EXPECT_EQ(dravo::testing::ReadFile(file), bytes);

  EXPECT_EQ(Ok("SetStandsChoice", R"([["e1"]])"), R"(["e1"])");
  EXPECT_EQ(Ok("StandsChoice"), R"(["e1"])");
  // No monitors and no stands are named, so the run takes the monitors of the folder and the
  // environments chosen just before, here "Orders" on "e1".
  const std::string run = Ok("CheckStands", R"([{"monitorIds":[],"folder":"shop"}])");
  // The identifier of a stand's result joins monitor and environment with "~", so a monitor "m1"
  // on "e1" would give "m1~e1".
  EXPECT_THAT(run, HasSubstr(R"("id":")" + orders.id + R"(~e1","monitorId":")" + orders.id +
                             R"(","environmentId":"e1","scheduled":false)"));
  EXPECT_THAT(run, HasSubstr(R"("status":"up")"));
  // The only stand is its own reference; the monitor's own run has nothing to compare.
  EXPECT_EQ(Ok("StandDiff", "[" + Encode(orders.id) + R"(, "e1"])"),
            R"({"id":")" + orders.id + R"(~e1","monitorId":")" + orders.id +
                R"(","environmentId":"e1","referenceId":"e1","state":"reference","fields":[]})");
  EXPECT_THAT(Ok("StandDiff", "[" + Encode(orders.id) + R"(, ""])"),
              HasSubstr(R"("referenceId":"","state":"none")"));
  // An unknown monitor is answered with the state "none" and not with a failure.
  EXPECT_THAT(Ok("StandDiff", R"(["nobody", "e1"])"), HasSubstr(R"("state":"none")"));
}

}  // namespace
}  // namespace dravo::api
