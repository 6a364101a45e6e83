#include "api/notes_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/sessions.h"
#include "api/settings_service_test.h"
#include "app/session.h"
#include "app/shared/errors.h"
#include "platform/storage/vault/files.h"
#include "testing/files.h"

namespace dravo::api {
namespace {

namespace fs = std::filesystem;
using testing::RuntimeTest;

// The service bound as the window binds it, over a real runtime; calls go through the method
// table with JSON arguments, as the front end sends them.
class NotesServiceTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    sessions_ = std::make_unique<RuntimeSessions>(*runtime_);
    service_ = std::make_unique<NotesService>(*sessions_);
    service_->Bind(methods_);
  }
  // Opens a workspace; its identifier.
  std::string Open(const std::string& name) {
    auto opened = runtime_->OpenWorkspace({}, Folder(name).string());
    EXPECT_TRUE(opened) << opened.error().Message();
    folder_ = Folder(name);
    return opened ? opened->id : "";
  }
  fs::path NotesDir() const { return folder_ / "notes"; }
  std::string Notes(std::string_view method, std::string_view args) {
    return Call("NotesService", method, args);
  }
  l10n::Result<std::string> Try(std::string_view method, std::string_view args) {
    return methods_.Call("NotesService", method, args);
  }
  static std::string Text(const std::filesystem::path& file) {
    return dravo::testing::ReadFile(file);
  }
  static std::string Args(std::initializer_list<std::string_view> items) {
    std::string out = "[";
    for (std::string_view item : items) {
      if (out.size() > 1) out += ",";
      out += *base::json::Marshal(std::string(item));
    }
    return out + "]";
  }

  std::unique_ptr<RuntimeSessions> sessions_;
  std::unique_ptr<NotesService> service_;
  fs::path folder_;
};

TEST_F(NotesServiceTest, WithoutAWorkspaceEveryMethodFails) {
  EXPECT_EQ(Notes("ServiceName", "[]"), R"("NotesService")");
  const std::pair<const char*, const char*> calls[] = {
      {"Tree", "[]"},
      {"Search", R"(["x"])"},
      {"Read", R"(["a.md"])"},
      {"Probe", R"(["a.md"])"},
      {"Create", R"(["","a"])"},
      {"Ensure", R"(["h","a","# h\n\n"])"},
      {"Save", R"(["w","a.md","x",""])"},
      {"Rename", R"(["a.md","b"])"},
      {"Move", R"(["a.md","f"])"},
      {"Delete", R"(["a.md"])"},
      {"CreateFolder", R"(["","f"])"},
      {"RenameFolder", R"(["f","g"])"},
      {"DeleteFolder", R"(["f"])"},
  };
  for (const auto& [method, args] : calls) {
    auto answer = Try(method, args);
    ASSERT_FALSE(answer) << method << " answered " << *answer;
    EXPECT_TRUE(answer.error().Is(app::kNoWorkspace)) << method << ": " << answer.error().Message();
  }
}

TEST_F(NotesServiceTest, EditingANoteAsThePageDoes) {
  const std::string id = Open("Space");
  EXPECT_EQ(Notes("Tree", "[]"), "[]");
  EXPECT_EQ(Notes("Create", R"(["","Plan"])"),
            R"({"path":"Plan.md","name":"Plan","content":"","revision":")" + vault::RevisionOf("") +
                R"("})");
  EXPECT_EQ(Notes("Create", R"(["","Plan"])"),
            R"({"path":"Plan 2.md","name":"Plan 2","content":"","revision":")" +
                vault::RevisionOf("") + R"("})");
  EXPECT_TRUE(Notes("Create", R"(["","con"])").starts_with(R"({"path":"con_.md","n)"));
  EXPECT_EQ(Notes("CreateFolder", R"(["","Team"])"), R"("Team")");
  EXPECT_TRUE(Notes("Move", R"(["con_.md","Team"])").starts_with(R"({"path":"Team/con_.md","n)"));
  EXPECT_EQ(Notes("Tree", "[]"),
            R"([{"kind":"folder","name":"Team","path":"Team","children":[)"
            R"({"kind":"note","name":"con_","path":"Team/con_.md","children":[]}]},)"
            R"({"kind":"note","name":"Plan","path":"Plan.md","children":[]},)"
            R"({"kind":"note","name":"Plan 2","path":"Plan 2.md","children":[]}])");

  // Saved with the revision it was read at; the answer carries the new one.
  NoteSaveDTO saved;
  ASSERT_TRUE(base::json::Unmarshal(
      Notes("Save", Args({id, "Plan.md", "# Plan\n", vault::RevisionOf("")})), saved));
  ASSERT_TRUE(saved.note);
  EXPECT_EQ(saved.conflict, "");
  EXPECT_EQ(saved.note->revision, vault::RevisionOf("# Plan\n"));
  EXPECT_EQ(Text(NotesDir() / "Plan.md"), "# Plan\n");

  // Someone else edits the file: the stale save is a conflict and both texts stay reachable.
  std::ofstream(NotesDir() / "Plan.md", std::ios::app) << "appended outside\n";
  EXPECT_EQ(Notes("Save", Args({id, "Plan.md", "# Plan\nmine\n", saved.note->revision})),
            R"({"note":null,"conflict":"changed"})");
  EXPECT_EQ(Text(NotesDir() / "Plan.md"), "# Plan\nappended outside\n");
  NoteDTO on_disk;
  ASSERT_TRUE(base::json::Unmarshal(Notes("Read", R"(["Plan.md"])"), on_disk));
  EXPECT_EQ(on_disk.content, "# Plan\nappended outside\n");
  // Keeping the editor's version overwrites with an empty revision.
  ASSERT_TRUE(
      base::json::Unmarshal(Notes("Save", Args({id, "Plan.md", "# Plan\nmine\n", ""})), saved));
  EXPECT_EQ(Text(NotesDir() / "Plan.md"), "# Plan\nmine\n");

  // Deleted outside: the save says so, the probe answers null, a read fails.
  fs::remove(NotesDir() / "Plan.md");
  EXPECT_EQ(Notes("Save", Args({id, "Plan.md", "more", saved.note->revision})),
            R"({"note":null,"conflict":"deleted"})");
  EXPECT_FALSE(fs::exists(NotesDir() / "Plan.md"));
  EXPECT_EQ(Notes("Probe", R"(["Plan.md"])"), "null");
  auto read = Try("Read", R"(["Plan.md"])");
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Is(notes::kNotFound));
  // "Save again" recreates it.
  ASSERT_TRUE(base::json::Unmarshal(Notes("Save", Args({id, "Plan.md", "more", ""})), saved));
  EXPECT_EQ(Text(NotesDir() / "Plan.md"), "more");
  ASSERT_TRUE(base::json::Unmarshal(Notes("Probe", R"(["Plan.md"])"), on_disk));
  EXPECT_EQ(on_disk.revision, vault::RevisionOf("more"));

  EXPECT_TRUE(Notes("Rename", R"(["Plan.md","Roadmap"])").starts_with(R"({"path":"Roadmap.md",)"));
  EXPECT_EQ(Notes("RenameFolder", R"(["Team","Ops"])"), R"("Ops")");
  EXPECT_EQ(Notes("Delete", R"(["Roadmap.md"])"), "");
  EXPECT_EQ(Notes("DeleteFolder", R"(["Ops"])"), "");
  EXPECT_FALSE(fs::exists(NotesDir() / "Ops"));
  EXPECT_EQ(Notes("Tree", "[]"),
            R"([{"kind":"note","name":"Plan 2","path":"Plan 2.md","children":[]}])");

  // Store errors reach the front end as their text.
  auto outside = Try("Read", R"(["../notes.md"])");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Message(), "path is outside the notes");
}

TEST_F(NotesServiceTest, ASaveForAnotherWorkspaceWritesNothing) {
  const std::string first = Open("First");
  const fs::path first_notes = NotesDir();
  Notes("Create", R"(["","Plan"])");
  const std::string second = Open("Second");
  ASSERT_NE(first, second);
  Notes("Create", R"(["","Plan"])");

  auto answer = Try("Save", Args({first, "Plan.md", "lost?", ""}));
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().Is(kWorkspaceSwitched));
  EXPECT_EQ(answer.error().Message(),
            "the note belongs to another workspace, which is already closed");
  EXPECT_EQ(Text(NotesDir() / "Plan.md"), "");
  EXPECT_EQ(Text(first_notes / "Plan.md"), "");

  // A save that was asked to stop still runs: it is never left halfway.
  std::stop_source stop;
  stop.request_stop();
  auto saved = methods_.Call("NotesService", "Save", Args({second, "Plan.md", "kept", ""}),
                             base::Context(stop.get_token()));
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(Text(NotesDir() / "Plan.md"), "kept");
}

TEST_F(NotesServiceTest, EnsureAndSearch) {
  Open("Space");
  EXPECT_EQ(
      Notes("Ensure", R"(["api.example.com/orders","Overview","# api.example.com /orders\n\n"])"),
      R"({"note":{"path":"api.example.com/orders/Overview.md","name":"Overview",)"
      R"("content":"# api.example.com /orders\n\n","revision":")" +
          vault::RevisionOf("# api.example.com /orders\n\n") + R"("},"created":true})");
  NoteEnsureDTO again;
  ASSERT_TRUE(base::json::Unmarshal(
      Notes("Ensure", R"(["api.example.com/orders","Overview","# other\n"])"), again));
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.note.content, "# api.example.com /orders\n\n");

  std::ofstream(NotesDir() / "Заказы.md") << "Список заказов\n";
  EXPECT_EQ(Notes("Search", R"(["ЗАКАЗ"])"),
            R"([{"path":"Заказы.md","name":"Заказы","nameMatch":true,"hits":[)"
            R"({"line":1,"snippet":"Список заказов"}]}])");
  EXPECT_EQ(Notes("Search", R"(["Overview"])"),
            R"([{"path":"api.example.com/orders/Overview.md","name":"Overview","nameMatch":true,)"
            R"("hits":[]}])");
  EXPECT_EQ(Notes("Search", R"(["  "])"), "[]");

  for (int i = 0; i < 120; ++i) {
    std::ofstream(NotesDir() / ("deploy " + std::to_string(i) + ".md")) << "deploy\n";
  }
  std::vector<NoteSearchResultDTO> results;
  ASSERT_TRUE(base::json::Unmarshal(Notes("Search", R"(["deploy"])"), results));
  EXPECT_EQ(results.size(), 100u);
}

}  // namespace
}  // namespace dravo::api
