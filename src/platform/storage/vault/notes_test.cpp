#include "platform/storage/vault/notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stop_token>
#include <thread>

#include "l10n/lang.h"
#include "platform/safefs/safefs.h"
#include "platform/storage/vault/files.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace dravo::vault {
namespace {

// A workspace folder with its "notes" folder, and a folder beside it that the notes must never
// reach.
class NotesTest : public ::testing::Test {
 protected:
  dravo::testing::TempDir temp_{"dravo-notes"};
  void SetUp() override {
    l10n::Set("en");
    base_ = temp_.path();
    fs::create_directories(base_ / "space/notes");
    fs::create_directories(base_ / "outside");
    notes_ = std::make_unique<Notes>(base_ / "space/notes");
  }

  fs::path Root() const { return base_ / "space/notes"; }
  void Put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  static std::string Text(const std::filesystem::path& file) {
    return dravo::testing::ReadFile(file);
  }
  static ino_t Inode(const fs::path& file) {
    struct stat st {};
    ::lstat(file.c_str(), &st);
    return st.st_ino;
  }
  notes::Note Created(std::string_view folder, std::string_view name) {
    auto note = notes_->Create(ctx_, folder, name);
    EXPECT_TRUE(note) << name << ": " << note.error().Message();
    return note ? *note : notes::Note{};
  }

  base::Context ctx_;
  fs::path base_;
  std::unique_ptr<Notes> notes_;
};

TEST_F(NotesTest, CreateChoosesSafeFreeNames) {
  struct Case {
    const char* name;
    const char* path;
    const char* note_name;
  } cases[] = {
      {"Plan", "Plan.md", "Plan"},
      {"Plan", "Plan 2.md", "Plan 2"},
      {"  Plan  ", "Plan 3.md", "Plan 3"},
      {"con", "con_.md", "con_"},
      {"Nul", "Nul_.md", "Nul_"},
      {"%%%", "untitled.md", "untitled"},
      {"Заказы / Q1", "Заказы - Q1.md", "Заказы - Q1"},
  };
  for (const auto& c : cases) {
    notes::Note note = Created("", c.name);
    EXPECT_EQ(note.path, c.path) << c.name;
    EXPECT_EQ(note.name, c.note_name) << c.name;
    EXPECT_EQ(note.content, "");
    EXPECT_EQ(note.revision, RevisionOf(""));
    EXPECT_TRUE(fs::is_regular_file(Root() / c.path)) << c.path;
  }
  EXPECT_EQ(Created("team/ops", "Plan").path, "team/ops/Plan.md");  // folders are made

  EXPECT_TRUE(notes_->Create(ctx_, "", " \t ").error().Is(notes::kNameEmpty));
  EXPECT_TRUE(notes_->Create(ctx_, "", std::string(129, 'a')).error().Is(notes::kNameLong));
  EXPECT_EQ(notes::kNameLong.Message(), "name is longer than 128 characters");
  // 128 letters of two bytes each are a valid name, cut to 80 characters on disk.
  std::string long_name, cut;
  for (int i = 0; i < 128; ++i) long_name += "ж";
  for (int i = 0; i < 80; ++i) cut += "ж";
  EXPECT_EQ(Created("", long_name).path, cut + ".md");
}

TEST_F(NotesTest, ConcurrentCreatesNeverShareAFile) {
  std::vector<std::string> paths(8);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      threads.emplace_back([this, &paths, i] {
        auto note = notes_->Create(base::Context(), "", "Plan");
        if (note) paths[i] = note->path;
      });
    }
  }
  std::set<std::string> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), paths.size());
  EXPECT_TRUE(distinct.contains("Plan.md"));
  EXPECT_TRUE(distinct.contains("Plan 8.md"));
}

TEST_F(NotesTest, ConcurrentSavesFromOneRevisionLeaveOneWinner) {
  const notes::Note note = Created("", "Shared");
  for (int round = 0; round < 20; ++round) {
    auto base = notes_->Read(ctx_, note.path);
    ASSERT_TRUE(base) << base.error().Message();
    std::vector<int> outcomes(4);  // 1 saved, 2 conflict
    {
      std::vector<std::jthread> threads;
      for (std::size_t i = 0; i < outcomes.size(); ++i) {
        threads.emplace_back([&, i] {
          auto saved = notes_->Save(base::Context(), note.path,
                                    "round " + std::to_string(round) + " by " + std::to_string(i),
                                    base->revision);
          outcomes[i] = saved ? 1 : saved.error().Is(notes::kConflict) ? 2 : 0;
        });
      }
    }
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 1), 1) << "round " << round;
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 2), 3) << "round " << round;
  }
}

TEST_F(NotesTest, EnsureKeepsWhatIsThere) {
  auto first =
      notes_->Ensure(ctx_, "api.example.com/users", "{id}", "# api.example.com /users/{id}\n\n");
  ASSERT_TRUE(first) << first.error().Message();
  EXPECT_TRUE(first->created);
  EXPECT_EQ(first->note.path, "api.example.com/users/id.md");
  EXPECT_EQ(first->note.content, "# api.example.com /users/{id}\n\n");

  Put(Root() / first->note.path, "edited by hand\n");
  const ino_t inode = Inode(Root() / first->note.path);
  auto second = notes_->Ensure(ctx_, "api.example.com/users", "{id}", "# other\n");
  ASSERT_TRUE(second) << second.error().Message();
  EXPECT_FALSE(second->created);
  EXPECT_EQ(second->note.content, "edited by hand\n");
  EXPECT_EQ(second->note.revision, RevisionOf("edited by hand\n"));
  EXPECT_EQ(Inode(Root() / first->note.path), inode);  // never rewritten

  // Folder segments are made safe; empty and "." segments drop out.
  auto odd = notes_->Ensure(ctx_, "/a//./b:c/ ", "Overview", "x");
  ASSERT_TRUE(odd) << odd.error().Message();
  EXPECT_EQ(odd->note.path, "a/b-c/Overview.md");
  EXPECT_EQ(SafeFolderPath("host/../x"), "host/../x");
  EXPECT_TRUE(notes_->Ensure(ctx_, "host/../../outside", "x", "x").error().Is(notes::kOutsideRoot));
  EXPECT_TRUE(notes_->Ensure(ctx_, "h", "", "x").error().Is(notes::kNameEmpty));
}

TEST_F(NotesTest, SaveChecksTheRevision) {
  notes::Note note = Created("", "Plan");
  auto saved = notes_->Save(ctx_, note.path, "first\n", note.revision);
  ASSERT_TRUE(saved) << saved.error().Message();
  EXPECT_EQ(saved->revision, RevisionOf("first\n"));
  EXPECT_NE(saved->revision, note.revision);
  EXPECT_EQ(Text(Root() / "Plan.md"), "first\n");

  // Changed on disk since it was read: a conflict, and both texts are kept (the file's here, the
  // editor's with the caller).
  Put(Root() / "Plan.md", "changed outside\n");
  auto stale = notes_->Save(ctx_, note.path, "mine\n", saved->revision);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().Is(notes::kConflict));
  EXPECT_EQ(Text(Root() / "Plan.md"), "changed outside\n");

  // A stale revision is no conflict when the file already holds the content; nothing is written.
  const ino_t inode = Inode(Root() / "Plan.md");
  auto same = notes_->Save(ctx_, note.path, "changed outside\n", saved->revision);
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_EQ(same->revision, RevisionOf("changed outside\n"));
  EXPECT_EQ(Inode(Root() / "Plan.md"), inode);

  // An empty revision overwrites whatever is there...
  auto forced = notes_->Save(ctx_, note.path, "mine\n", "");
  ASSERT_TRUE(forced) << forced.error().Message();
  EXPECT_EQ(Text(Root() / "Plan.md"), "mine\n");
  // ... and recreates a missing file, where a revision finds the note gone.
  fs::remove(Root() / "Plan.md");
  EXPECT_TRUE(
      notes_->Save(ctx_, note.path, "again\n", forced->revision).error().Is(notes::kNotFound));
  EXPECT_FALSE(fs::exists(Root() / "Plan.md"));
  auto recreated = notes_->Save(ctx_, note.path, "again\n", "");
  ASSERT_TRUE(recreated) << recreated.error().Message();
  EXPECT_EQ(Text(Root() / "Plan.md"), "again\n");

  auto read = notes_->Read(ctx_, "Plan.md");
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->content, "again\n");
  EXPECT_EQ(read->revision, recreated->revision);
  EXPECT_EQ(read->name, "Plan");
}

TEST_F(NotesTest, SaveRefusesWhatReadWouldRefuse) {
  notes::Note note = Created("", "Plan");
  ASSERT_TRUE(notes_->Save(ctx_, note.path, "kept\n", ""));
  const auto limit = static_cast<std::size_t>(safefs::kWorkspaceFileLimit);
  auto over = notes_->Save(ctx_, note.path, std::string(limit + 1, 'x'), "");
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().Is(safefs::kTooLarge));
  EXPECT_EQ(over.error().Message(), "couldn’t save the note: Plan.md: the file is too large");
  EXPECT_EQ(Text(Root() / "Plan.md"), "kept\n");
  EXPECT_TRUE(
      notes_->Ensure(ctx_, "", "Big", std::string(limit + 1, 'x')).error().Is(safefs::kTooLarge));
  EXPECT_FALSE(fs::exists(Root() / "Big.md"));

  // The largest note Save takes is one that Read gives back.
  auto full = notes_->Save(ctx_, note.path, std::string(limit, 'x'), "");
  ASSERT_TRUE(full) << full.error().Message();
  auto read = notes_->Read(ctx_, note.path);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(read->content.size(), limit);
}

TEST_F(NotesTest, ReadAndSaveNeedNotePaths) {
  Put(Root() / "folder.md/inner.md", "x");
  EXPECT_TRUE(notes_->Read(ctx_, "missing.md").error().Is(notes::kNotFound));
  EXPECT_TRUE(notes_->Read(ctx_, "").error().Is(notes::kNotFound));
  EXPECT_TRUE(notes_->Read(ctx_, "readme.txt").error().Is(notes::kNotFound));
  EXPECT_TRUE(notes_->Save(ctx_, ".md", "x", "").error().Is(notes::kNotFound));
  EXPECT_FALSE(fs::exists(Root() / ".md"));
  auto folder = notes_->Read(ctx_, "folder.md");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Key(), "platform.vault.error.read-note");
  EXPECT_TRUE(notes_->Delete(ctx_, "folder.md").error().Is(notes::kNotFound));
  EXPECT_TRUE(fs::exists(Root() / "folder.md/inner.md"));
  auto upper = notes_->Read(ctx_, "folder.md\\inner.md");  // either separator
  ASSERT_TRUE(upper) << upper.error().Message();
  EXPECT_EQ(upper->path, "folder.md/inner.md");
}

TEST_F(NotesTest, PathsStayInsideTheNotes) {
  Put(base_ / "outside/secret.md", "secret\n");
  Put(base_ / "space/top.md", "workspace file\n");
  fs::create_directory_symlink(base_ / "outside", Root() / "linked");
  fs::create_symlink(base_ / "outside/secret.md", Root() / "evil.md");
  Put(Root() / "readme.txt", "not a note\n");
  const std::string paths[] = {std::string("readme.txt\0.md", 14),
                               "../top.md",
                               "a/../../top.md",
                               "..\\top.md",
                               "/etc/passwd.md",
                               "\\outside\\secret.md",
                               "C:\\outside\\secret.md",
                               "linked/secret.md",
                               "evil.md"};
  for (const std::string& path : paths) {
    EXPECT_TRUE(notes_->Read(ctx_, path).error().Is(notes::kOutsideRoot)) << path;
    EXPECT_TRUE(notes_->Save(ctx_, path, "x", "").error().Is(notes::kOutsideRoot)) << path;
    EXPECT_TRUE(notes_->Delete(ctx_, path).error().Is(notes::kOutsideRoot)) << path;
    EXPECT_TRUE(notes_->Move(ctx_, path, "").error().Is(notes::kOutsideRoot)) << path;
    EXPECT_TRUE(notes_->Rename(ctx_, path, "x").error().Is(notes::kOutsideRoot)) << path;
  }
  notes::Note mine = Created("", "Mine");
  for (const char* folder : {"..", "linked", "/tmp", "a/../..", "D:"}) {
    EXPECT_TRUE(notes_->Create(ctx_, folder, "x").error().Is(notes::kOutsideRoot)) << folder;
    EXPECT_TRUE(notes_->Move(ctx_, mine.path, folder).error().Is(notes::kOutsideRoot)) << folder;
    EXPECT_TRUE(notes_->CreateFolder(ctx_, folder, "x").error().Is(notes::kOutsideRoot)) << folder;
    EXPECT_TRUE(notes_->RenameFolder(ctx_, folder, "x").error().Is(notes::kOutsideRoot)) << folder;
    EXPECT_TRUE(notes_->DeleteFolder(ctx_, folder).error().Is(notes::kOutsideRoot)) << folder;
  }
  EXPECT_EQ(Text(base_ / "outside/secret.md"), "secret\n");
  EXPECT_EQ(Text(base_ / "space/top.md"), "workspace file\n");
  EXPECT_EQ(Text(Root() / "readme.txt"), "not a note\n");
  EXPECT_TRUE(fs::is_symlink(Root() / "evil.md"));
  EXPECT_EQ(fs::directory_iterator(base_ / "outside")->path().filename(), "secret.md");

  // Nothing behind the links is listed or searched.
  auto tree = notes_->Tree(ctx_);
  ASSERT_TRUE(tree) << tree.error().Message();
  ASSERT_EQ(tree->size(), 1u);
  EXPECT_EQ((*tree)[0].path, "Mine.md");
  EXPECT_TRUE(notes_->Search(ctx_, "secret", 0)->empty());
}

TEST_F(NotesTest, ALinkedNotesFolderIsRefused) {
  fs::remove(Root());
  Put(base_ / "outside/secret.md", "secret\n");
  fs::create_directory_symlink(base_ / "outside", Root());
  EXPECT_TRUE(notes_->Read(ctx_, "secret.md").error().Is(notes::kOutsideRoot));
  EXPECT_TRUE(notes_->Create(ctx_, "", "x").error().Is(notes::kOutsideRoot));
  auto tree = notes_->Tree(ctx_);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().Key(), "platform.vault.error.read-folder");
  EXPECT_TRUE(notes_->Search(ctx_, "secret", 0)->empty());
  EXPECT_FALSE(fs::exists(base_ / "outside/x.md"));
}

TEST_F(NotesTest, RenameAndMove) {
  notes::Note plan = Created("", "Plan");
  Created("", "Other");
  EXPECT_TRUE(notes_->Rename(ctx_, plan.path, "Other").error().Is(notes::kExists));
  EXPECT_TRUE(notes_->Rename(ctx_, plan.path, "").error().Is(notes::kNameEmpty));
  EXPECT_TRUE(notes_->Rename(ctx_, "Gone.md", "x").error().Is(notes::kNotFound));
  auto same = notes_->Rename(ctx_, plan.path, "Plan");
  ASSERT_TRUE(same) << same.error().Message();
  EXPECT_EQ(same->path, "Plan.md");
  ASSERT_TRUE(notes_->Save(ctx_, "Plan.md", "text\n", ""));
  auto lower = notes_->Rename(ctx_, plan.path, "plan");
  ASSERT_TRUE(lower) << lower.error().Message();
  EXPECT_EQ(lower->path, "plan.md");
  EXPECT_EQ(lower->content, "text\n");
  EXPECT_FALSE(fs::exists(Root() / "Plan.md"));

  auto moved = notes_->Move(ctx_, "plan.md", "archive/2025");
  ASSERT_TRUE(moved) << moved.error().Message();
  EXPECT_EQ(moved->path, "archive/2025/plan.md");
  EXPECT_EQ(moved->revision, RevisionOf("text\n"));
  Created("", "plan");
  EXPECT_TRUE(notes_->Move(ctx_, "archive/2025/plan.md", "").error().Is(notes::kExists));
  auto back = notes_->Move(ctx_, "archive/2025/plan.md", "archive/2025");
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->path, "archive/2025/plan.md");

  ASSERT_TRUE(notes_->Delete(ctx_, "archive/2025/plan.md"));
  EXPECT_FALSE(fs::exists(Root() / "archive/2025/plan.md"));
  EXPECT_TRUE(notes_->Delete(ctx_, "archive/2025/plan.md").error().Is(notes::kNotFound));
}

TEST_F(NotesTest, Folders) {
  auto team = notes_->CreateFolder(ctx_, "", "Team: Ops");
  ASSERT_TRUE(team) << team.error().Message();
  EXPECT_EQ(*team, "Team- Ops");
  EXPECT_TRUE(notes_->CreateFolder(ctx_, "", "Team: Ops").error().Is(notes::kFolderExists));
  EXPECT_TRUE(notes_->CreateFolder(ctx_, "", "").error().Is(notes::kNameEmpty));
  Created(*team, "Runbook");
  Created("", "Ops");
  EXPECT_TRUE(notes_->CreateFolder(ctx_, "", "Ops.md").error().Is(notes::kFolderExists));

  auto renamed = notes_->RenameFolder(ctx_, *team, "Ops team");
  ASSERT_TRUE(renamed) << renamed.error().Message();
  EXPECT_EQ(*renamed, "Ops team");
  EXPECT_TRUE(notes_->Read(ctx_, "Ops team/Runbook.md"));
  EXPECT_TRUE(notes_->RenameFolder(ctx_, "", "x").error().Is(notes::kOutsideRoot));
  EXPECT_TRUE(notes_->RenameFolder(ctx_, "Nope", "x").error().Is(notes::kFolderNotFound));
  EXPECT_TRUE(notes_->RenameFolder(ctx_, "Ops.md", "x").error().Is(notes::kFolderNotFound));
  EXPECT_TRUE(notes_->RenameFolder(ctx_, "Ops team", "Ops.md").error().Is(notes::kFolderExists));

  EXPECT_TRUE(notes_->DeleteFolder(ctx_, "").error().Is(notes::kOutsideRoot));
  EXPECT_TRUE(notes_->DeleteFolder(ctx_, "Nope").error().Is(notes::kFolderNotFound));
  ASSERT_TRUE(notes_->DeleteFolder(ctx_, "Ops team"));
  EXPECT_FALSE(fs::exists(Root() / "Ops team"));
  EXPECT_TRUE(fs::exists(Root() / "Ops.md"));
}

TEST_F(NotesTest, TreeListsFoldersFirstAndOnlyNotes) {
  fs::remove(Root());
  auto empty = notes_->Tree(ctx_);
  ASSERT_TRUE(empty) << empty.error().Message();
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(fs::is_directory(Root()));  // made when missing

  for (const char* file : {"b.md", "A.md", "readme.txt", ".hidden.md", ".md", "UPPER.MD",
                           "zeta/inner.md", "Alpha/one.md", ".git/config.md", "empty/.keep"}) {
    Put(Root() / file, "x");
  }
  fs::create_directory(Root() / "dir.md");
  ::mkfifo((Root() / "pipe.md").c_str(), 0644);
  auto tree = notes_->Tree(ctx_);
  ASSERT_TRUE(tree) << tree.error().Message();
  std::vector<std::string> top;
  for (const auto& node : *tree) top.push_back(std::string(node.kind) + " " + node.path);
  EXPECT_EQ(
      top, (std::vector<std::string>{"folder Alpha", "folder dir.md", "folder empty", "folder zeta",
                                     "note A.md", "note b.md", "note UPPER.MD"}));
  EXPECT_EQ((*tree)[0].name, "Alpha");
  ASSERT_EQ((*tree)[0].children.size(), 1u);
  EXPECT_EQ((*tree)[0].children[0].path, "Alpha/one.md");
  EXPECT_EQ((*tree)[0].children[0].name, "one");
  EXPECT_TRUE((*tree)[0].children[0].children.empty());
  EXPECT_TRUE((*tree)[2].children.empty());
  EXPECT_EQ((*tree)[6].name, "UPPER");
}

TEST_F(NotesTest, SearchFindsNamesAndLines) {
  Put(Root() / "Заказы.md", "# Заказы\nсписок ЗАКАЗОВ за март\nничего\n");
  Put(Root() / "ops/Runbook.md",
      "deploy one\nnothing\nDeploy two\r\nredeploy three\ndeploy four\ndeploy five\n");
  Put(Root() / "Deploy notes.md", "no match in the text\n");
  Put(Root() / "b/deploy-later.md", "");
  Put(Root() / ".drafts/deploy.md", "deploy\n");
  Put(Root() / "deploy.txt", "deploy\n");

  auto orders = notes_->Search(ctx_, "  заказ ", 0);
  ASSERT_TRUE(orders) << orders.error().Message();
  ASSERT_EQ(orders->size(), 1u);
  const notes::SearchResult& order = (*orders)[0];
  EXPECT_EQ(order.path, "Заказы.md");
  EXPECT_EQ(order.name, "Заказы");
  EXPECT_TRUE(order.name_match);
  ASSERT_EQ(order.hits.size(), 2u);
  EXPECT_EQ(order.hits[0].line, 1);
  EXPECT_EQ(order.hits[0].snippet, "# Заказы");
  EXPECT_EQ(order.hits[1].line, 2);
  EXPECT_EQ(order.hits[1].snippet, "список ЗАКАЗОВ за март");

  auto deploy = notes_->Search(ctx_, "DEPLOY", 0);
  ASSERT_TRUE(deploy) << deploy.error().Message();
  std::vector<std::string> paths;
  for (const auto& r : *deploy) paths.push_back(r.path);
  // Name matches first, then by lower-cased path; hidden folders and other files are skipped.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"b/deploy-later.md", "Deploy notes.md", "ops/Runbook.md"}));
  EXPECT_TRUE((*deploy)[0].hits.empty());
  EXPECT_TRUE((*deploy)[1].hits.empty());
  const auto& runbook = (*deploy)[2];
  EXPECT_FALSE(runbook.name_match);
  ASSERT_EQ(runbook.hits.size(), 3u);
  EXPECT_EQ(runbook.hits[0].line, 1);
  EXPECT_EQ(runbook.hits[1].line, 3);
  EXPECT_EQ(runbook.hits[1].snippet, "Deploy two");  // the carriage return is trimmed
  EXPECT_EQ(runbook.hits[2].line, 4);

  EXPECT_EQ(notes_->Search(ctx_, "deploy", 2)->size(), 2u);
  EXPECT_TRUE(notes_->Search(ctx_, "   ", 0)->empty());
  EXPECT_TRUE(notes_->Search(ctx_, std::string(201, 'e'), 0)->empty());

  std::stop_source stop;
  stop.request_stop();
  auto cancelled = notes_->Search(base::Context(stop.get_token()), "deploy", 0);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().Message(), "context canceled");

  fs::remove_all(Root());
  EXPECT_TRUE(notes_->Search(ctx_, "deploy", 0)->empty());
}

}  // namespace
}  // namespace dravo::vault
