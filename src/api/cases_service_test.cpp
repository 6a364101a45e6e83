// The cases service called the way the front end calls it: method names and JSON argument arrays
// through the service binding, answers as JSON text, events caught by a recording broadcaster.

#include "api/cases_service.h"

#include <filesystem>

#include "api/file_grants.h"
#include "api/settings_service_test.h"
#include "app/mocks/new_session_mocks.h"
#include "app/shared/errors.h"
#include "domain/mocks/errors.h"
#include "l10n/lang.h"
#include "testing/files.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using dravo::testing::WriteFile;

class CasesServiceTest : public testing::RuntimeTest {
 protected:
  void SetUp() override {
    app::Subsystems subsystems;
    subsystems.session_mocks = [](const app::SessionMocksDeps& deps) {
      return app::NewSessionMocks(deps);
    };
    auto runtime = app::Runtime::Bootstrap(false, std::move(subsystems));
    ASSERT_TRUE(runtime) << runtime.error().Message();
    runtime_ = std::move(*runtime);
    service_ = std::make_unique<CasesService>(*runtime_, broadcast_, shell_);
    service_->Bind(methods_);
  }
  void Open() { ASSERT_TRUE(runtime_->OpenWorkspace({}, Folder("space").string())); }
  fs::path Space() { return home_.path() / "spaces" / "space"; }

  void Mock(const std::string& id, bool enabled) {
    WriteFile(Space() / "mocks" / (id + ".mock.json"),
              R"({"id":")" + id + R"(","name":")" + id + R"(","enabled":)" +
                  (enabled ? "true" : "false") +
                  R"(,"match":{"method":"GET","host":"api.test","path":"/)" + id +
                  R"("},"response":{"status":200,"headers":[],"delayMs":0}})");
  }

  std::string CallCases(std::string_view method, std::string_view args) {
    return Call("CasesService", method, args);
  }
  l10n::Error Failure(std::string_view method, std::string_view args) {
    auto answer = methods_.Call("CasesService", method, args);
    EXPECT_FALSE(answer) << method << " answered " << (answer ? *answer : "");
    return answer ? l10n::Error::Plain("") : answer.error();
  }
  template <class T>
  T Decode(const std::string& json) {
    T out;
    EXPECT_TRUE(base::json::Unmarshal(json, out)) << json;
    return out;
  }
  CaseDTO Create(const std::string& name, const std::string& mocks) {
    auto saved = Decode<CaseSaveDTO>(CallCases("Create", R"([")" + name + R"(",)" + mocks + "]"));
    EXPECT_TRUE(saved.saved);
    return saved.saved.value_or(CaseDTO{});
  }
  // The events since the last look, as name and data.
  std::vector<std::string> Events() {
    std::vector<std::string> out;
    for (const auto& event : broadcast_.Events()) {
      out.push_back(event.name + (event.data.empty() ? "" : " " + event.data[0]));
    }
    broadcast_.Clear();
    return out;
  }

  std::unique_ptr<CasesService> service_;
};

using Strings = std::vector<std::string>;

TEST_F(CasesServiceTest, WithoutAWorkspaceOnlyTheListAnswers) {
  EXPECT_EQ(CallCases("ServiceName", "[]"), "\"CasesService\"");
  EXPECT_EQ(CallCases("List", "[]"), "[]");
  for (const auto& [method, args] :
       std::vector<std::pair<std::string, std::string>>{{"Active", "[]"},
                                                        {"SetActive", R"([""])"},
                                                        {"Create", R"(["x",["a"]])"},
                                                        {"Overrides", R"(["c"])"},
                                                        {"OpenOverrideBody", R"(["c","a"])"}}) {
    EXPECT_TRUE(Failure(method, args).Is(app::kNoWorkspace)) << method;
  }
  EXPECT_TRUE(broadcast_.Events().empty());
}

TEST_F(CasesServiceTest, NameProblemsAreResultsWithoutEvents) {
  Open();
  Mock("a", true);
  Create("Errors", R"(["a"])");
  Events();

  struct Row {
    std::string name;
    std::string code;
    std::string message;
  };
  const Row rows[] = {
      {"   ", "empty", "case has no name"},
      {std::string(129, 'x'), "tooLong", "case name is longer than 128 characters"},
      {"ERRORS", "taken", "a case with this name already exists"},
  };
  for (const auto& row : rows) {
    auto answer = Decode<CaseSaveDTO>(CallCases("Create", R"([")" + row.name + R"(",["a"]])"));
    EXPECT_FALSE(answer.saved);
    ASSERT_TRUE(answer.problem) << row.code;
    EXPECT_EQ(answer.problem->code, row.code);
    EXPECT_EQ(answer.problem->message, row.message);
  }
  EXPECT_EQ(CallCases("Create", R"(["   ",["a"]])"),
            R"({"case":null,"problem":{"code":"empty","message":"case has no name"}})");
  // The message is the fixed one in the language of the call.
  l10n::Set("ru");
  auto renamed = Decode<CaseSaveDTO>(
      CallCases("Rename", R"([")" + Create("Other", R"(["a"])").id + R"(","errors"])"));
  ASSERT_TRUE(renamed.problem);
  EXPECT_EQ(renamed.problem->code, "taken");
  EXPECT_EQ(renamed.problem->message, l10n::Error(mocks::kCaseNameTaken).Message());
  EXPECT_NE(renamed.problem->message, "a case with this name already exists");
  l10n::Set("en");

  EXPECT_EQ(Failure("Create", R"(["Empty",[]])").Message(), "nothing selected");
  EXPECT_EQ(Events(), Strings{"cases:changed"}) << "only the creation of Other is told";
  // No folder for a refused name: Errors and Other only.
  EXPECT_EQ(std::distance(fs::directory_iterator(Space() / "cases"), fs::directory_iterator()), 2);
}

TEST_F(CasesServiceTest, EventsFollowChangesOfTheActiveCase) {
  Open();
  Mock("a", true);
  Mock("b", true);
  const CaseDTO errors = Create("Errors", R"(["a","b"])");
  EXPECT_EQ(errors.override_count, 2);
  const CaseDTO empty = Create("Empty", R"(["a"])");
  EXPECT_EQ(Events(), (Strings{"cases:changed", "cases:changed"}));

  const std::string active = R"({"id":")" + errors.id + R"("})";
  EXPECT_EQ(CallCases("SetActive", R"([")" + errors.id + R"("])"), active);
  EXPECT_EQ(CallCases("Active", "[]"), active);
  EXPECT_EQ(Events(), Strings{"cases:active-changed " + active});

  // An override of the active case, then of another.
  auto overrides =
      Decode<std::vector<OverrideDTO>>(CallCases("Overrides", R"([")" + errors.id + R"("])"));
  ASSERT_EQ(overrides.size(), 2u);
  OverrideDTO item = overrides[0];
  item.status = 503;
  const std::string save = *base::json::Marshal(item);
  EXPECT_EQ(
      Decode<OverrideDTO>(CallCases("SaveOverride", R"([")" + errors.id + R"(",)" + save + "]"))
          .status,
      503);
  EXPECT_EQ(Events(), (Strings{"cases:changed", "cases:active-changed " + active}));
  CallCases("SaveOverride", R"([")" + empty.id + R"(",)" + save + "]");
  EXPECT_EQ(Events(), Strings{"cases:changed"});
  CallCases("SetOverrideEnabled", R"([")" + errors.id + R"(","b",false])");
  CallCases("DeleteOverride", R"([")" + errors.id + R"(","b"])");
  EXPECT_EQ(Events(), (Strings{"cases:changed", "cases:active-changed " + active, "cases:changed",
                               "cases:active-changed " + active}));
  CallCases("AddOverrides", R"([")" + errors.id + R"(",["b"]])");
  EXPECT_EQ(Events(), (Strings{"cases:changed", "cases:active-changed " + active}));
  CallCases("Rename", R"([")" + errors.id + R"(","Failures"])");
  CallCases("Duplicate", R"([")" + errors.id + R"("])");
  EXPECT_EQ(Events(), (Strings{"cases:changed", "cases:changed"}));

  // A failed call tells nothing.
  item.status = 700;
  Failure("SaveOverride", R"([")" + errors.id + R"(",)" + *base::json::Marshal(item) + "]");
  Failure("SetActive", R"(["no-such-case"])");
  Failure("Delete", R"(["no-such-case"])");
  EXPECT_TRUE(Events().empty());

  CallCases("Delete", R"([")" + empty.id + R"("])");
  EXPECT_EQ(Events(), Strings{"cases:changed"});
  CallCases("Delete", R"([")" + errors.id + R"("])");
  EXPECT_EQ(Events(), (Strings{"cases:changed", R"(cases:active-changed {"id":""})"}));
  EXPECT_EQ(CallCases("Active", "[]"), R"({"id":""})");
  EXPECT_EQ(CallCases("SetActive", R"([""])"), R"({"id":""})");
  EXPECT_EQ(Events(), Strings{R"(cases:active-changed {"id":""})"});
}

TEST_F(CasesServiceTest, OverridesCarryTheirBodyAndRootSwitch) {
  Open();
  Mock("a", true);
  Mock("off", false);
  Mock("gone", true);
  const CaseDTO made = Create("Errors", R"(["a","off","gone"])");
  fs::remove(Space() / "mocks" / "gone.mock.json");
  const std::string id = R"([")" + made.id + R"(")";
  auto listed = Decode<std::vector<OverrideDTO>>(CallCases("Overrides", id + "]"));
  ASSERT_EQ(listed.size(), 3u);
  std::map<std::string, bool> root;
  for (const auto& item : listed) root[item.mock_id] = item.root_enabled;
  EXPECT_EQ(root, (std::map<std::string, bool>{{"a", true}, {"gone", false}, {"off", false}}));
  EXPECT_NE(CallCases("Overrides", id + "]").find(R"("headers":[])"), std::string::npos);

  // No body file: no preview and nothing to reveal.
  EXPECT_EQ(CallCases("OverrideBodyPreview", id + R"(,"a"])"), "\"\"");
  EXPECT_TRUE(Failure("OpenOverrideBody", id + R"(,"a"])").Is(kNothingToReveal));
  EXPECT_TRUE(Failure("OpenOverrideBody", id + R"(,"zzz"])").Is(mocks::kOverrideNotFound));

  // A text body, kept by its file name, refused as a file without one, removed by empty text.
  OverrideDTO item = listed[0];
  ASSERT_EQ(item.mock_id, "a");
  item.body.text = R"({"error":true})";
  auto texted =
      Decode<OverrideDTO>(CallCases("SaveOverride", id + "," + *base::json::Marshal(item) + "]"));
  EXPECT_EQ(texted.body.text, R"({"error":true})");
  EXPECT_TRUE(texted.root_enabled);
  EXPECT_EQ(CallCases("OpenOverrideBody", id + R"(,"a"])"), "");
  ASSERT_EQ(shell_.revealed.size(), 1u);
  EXPECT_EQ(fs::path(shell_.revealed[0]).parent_path(), Space() / "cases" / "Errors");

  OverrideDTO keep = texted;
  keep.body = {.mode = "file",
               .text = "",
               .file_name = texted.body.file_name,
               .size = 0,
               .content_type = "",
               .missing = false,
               .source = ""};
  keep.status = 500;
  auto kept =
      Decode<OverrideDTO>(CallCases("SaveOverride", id + "," + *base::json::Marshal(keep) + "]"));
  EXPECT_EQ(kept.status, 500);
  EXPECT_EQ(kept.body.text, R"({"error":true})");
  keep.body.file_name.clear();
  EXPECT_TRUE(Failure("SaveOverride", id + "," + *base::json::Marshal(keep) + "]").Is(kNoBodyFile));
  // Only a file chosen in the system dialog is taken, never a path from the page.
  keep.body.source = (Space() / "mocks" / "a.mock.json").string();
  EXPECT_TRUE(Failure("SaveOverride", id + "," + *base::json::Marshal(keep) + "]").Is(kNotChosen));

  OverrideDTO cleared = kept;
  cleared.body = MockBodyDTO{};
  auto removed = Decode<OverrideDTO>(
      CallCases("SaveOverride", id + "," + *base::json::Marshal(cleared) + "]"));
  EXPECT_EQ(removed.body.mode, "text");
  EXPECT_EQ(removed.body.text, "");
  EXPECT_TRUE(Failure("OpenOverrideBody", id + R"(,"a"])").Is(kNothingToReveal));
}

}  // namespace
}  // namespace dravo::api
