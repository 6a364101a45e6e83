#include "domain/uptime/stands_book.h"

#include <gtest/gtest.h>

#include "domain/uptime/errors.h"

namespace dravo::uptime {
namespace {

struct Placed : Monitor {
  std::string folder;
};

Placed At(std::string id, std::string folder, std::string environment = {}) {
  Placed placed;
  placed.id = MonitorID(std::move(id));
  placed.environment_id = std::move(environment);
  placed.folder = std::move(folder);
  return placed;
}

// Stands files by folder; a folder named here with no value holds a broken file.
struct Files {
  std::map<std::string, std::optional<std::vector<Stand>>> files;
  std::vector<std::string> asked;

  StandsSource Source() {
    return [this](const std::string& folder) {
      asked.push_back(folder);
      OwnStandsRead read;
      auto it = files.find(folder);
      if (it == files.end()) return read;
      read.found = true;
      if (it->second) {
        read.stands = *it->second;
      } else {
        read.stands = {{"leftover", true}};
        read.error = kStandsVersion;
      }
      return read;
    };
  }
};

std::vector<std::string> Environments(const std::vector<PlannedTarget>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) out.push_back(t.environment + (t.scheduled ? "+" : "-"));
  return out;
}

TEST(StandsBookTest, InheritanceStopsAtTheNearestFolderWithAFile) {
  Files disk;
  disk.files["a"] = std::vector<Stand>{{"e1", false}, {"e2", true}};
  disk.files["a/b/c"] = std::vector<Stand>{};  // written by hand with an empty list
  StandsBook book(disk.Source());
  struct Case {
    std::string folder, environment;
    std::vector<std::string> targets;
  } cases[] = {
      {"a", "", {"e1-", "e2+"}},
      {"a/b", "", {"e1-", "e2+"}},
      {"a/b/c", "", {"+"}},
      {"a/b/c/d", "", {"+"}},
      {"", "", {"+"}},
      {"a/b", "own", {"+"}},  // an environment of its own ignores the stands
  };
  for (const Case& c : cases) {
    auto targets = book.Targets(At("m1", c.folder, c.environment), c.folder);
    EXPECT_EQ(Environments(targets), c.targets) << c.folder << " " << c.environment;
    for (const auto& t : targets) EXPECT_EQ(t.monitor.String(), "m1");
  }
  // Each folder is read once, the root never.
  std::map<std::string, int> reads;
  for (const auto& f : disk.asked) ++reads[f];
  for (const auto& [folder, n] : reads) EXPECT_EQ(n, 1) << folder;
  EXPECT_FALSE(reads.contains(""));
}

TEST(StandsBookTest, ABrokenFileCountsAsNoStandsAndIsToldOnce) {
  Files disk;
  disk.files["a"] = std::nullopt;
  disk.files["top"] = std::vector<Stand>{{"e1", true}};
  std::vector<std::string> told;
  StandsBook book(disk.Source(), [&](const std::string& folder, const l10n::Error& error) {
    EXPECT_TRUE(error.Is(kStandsVersion));
    told.push_back(folder);
  });
  EXPECT_EQ(Environments(book.Targets(At("m1", "a"), "a")), std::vector<std::string>{"+"});
  EXPECT_EQ(Environments(book.Targets(At("m2", "a/b"), "a/b")), std::vector<std::string>{"+"});
  EXPECT_EQ(told, std::vector<std::string>{"a"});

  StandsBook without;
  EXPECT_EQ(Environments(without.Targets(At("m1", "top"), "top")), std::vector<std::string>{"+"});
}

Node Folder(std::string path, std::vector<Node> children) {
  Node node;
  node.id = "folder:" + path;
  node.kind = std::string(kNodeFolder);
  node.path = std::move(path);
  node.children = std::move(children);
  return node;
}

Node MonitorNode(std::string id, std::string path) {
  Node node;
  node.id = std::move(id);
  node.kind = std::string(kNodeMonitor);
  node.path = std::move(path);
  return node;
}

TEST(StandsBookTest, MarkedTreeShowsOwnStandsOnFoldersAndTargetsOnMonitors) {
  Files disk;
  disk.files["api"] = std::vector<Stand>{{"dev", true}, {"prod", true}};
  std::vector<Node> tree = {Folder("api", {Folder("api/v2", {MonitorNode("m2", "api/v2")}),
                                           MonitorNode("m1", "api"), MonitorNode("m3", "api")})};
  std::vector<Placed> entries = {At("m1", "api"), At("m2", "api/v2"), At("m3", "api", "own")};
  StandsBook book(disk.Source());
  MarkStands(book, tree, entries);
  const Node& api = tree[0];
  EXPECT_EQ(api.stands, (std::vector<std::string>{"dev", "prod"}));
  EXPECT_TRUE(api.children[0].stands.empty());  // inherits, shows none of its own
  EXPECT_EQ(api.children[0].children[0].stands, (std::vector<std::string>{"dev", "prod"}));
  EXPECT_EQ(api.children[1].stands, (std::vector<std::string>{"dev", "prod"}));
  EXPECT_TRUE(api.children[2].stands.empty());

  StandsBook none;
  MarkStands(none, tree, entries);
  EXPECT_TRUE(tree[0].stands.empty());
  EXPECT_TRUE(tree[0].children[1].stands.empty());
}

}  // namespace
}  // namespace dravo::uptime
