#pragma once

// The workspace's Markdown notes: one file per note below the notes folder, addressed by paths
// relative to it ("/" between segments, the ".md" included; the notes folder itself is the
// empty path). The records, the name rules and the store the notes service works through.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "l10n/error.h"

namespace dravo::notes {

extern const l10n::Error kNameEmpty;
extern const l10n::Error kNameLong;
extern const l10n::Error kNotFound;
extern const l10n::Error kExists;
extern const l10n::Error kConflict;
extern const l10n::Error kFolderNotFound;
extern const l10n::Error kFolderExists;
extern const l10n::Error kOutsideRoot;

inline constexpr std::size_t kMaxNameLength = 128;  // code points
inline constexpr std::string_view kExtension = ".md";

struct Note {
  std::string path;
  std::string name;  // the file name without its extension
  std::string content;
  std::string revision;
};

using NodeKind = std::string_view;
inline constexpr NodeKind kFolder = "folder";
inline constexpr NodeKind kNote = "note";

// One entry of the tree; notes have no children.
struct Node {
  NodeKind kind;
  std::string name;  // a folder's name, or a note's file name without ".md"
  std::string path;
  std::vector<Node> children;
};

struct SearchHit {
  int line = 0;  // 1-based
  std::string snippet;
};

struct SearchResult {
  std::string path;
  std::string name;
  bool name_match = false;
  std::vector<SearchHit> hits;  // at most kMaxHits
};

struct Ensured {
  Note note;
  bool created = false;
};

class Store {
 public:
  virtual ~Store() = default;

  virtual l10n::Result<Note> Create(const base::Context& ctx, std::string_view folder,
                                    std::string_view name) = 0;
  virtual l10n::Result<std::string> CreateFolder(const base::Context& ctx, std::string_view parent,
                                                 std::string_view name) = 0;
  virtual l10n::Result<void> Delete(const base::Context& ctx, std::string_view path) = 0;
  virtual l10n::Result<void> DeleteFolder(const base::Context& ctx, std::string_view folder) = 0;
  // The note of that folder and name as it is, or a new one with the content; never rewritten.
  virtual l10n::Result<Ensured> Ensure(const base::Context& ctx, std::string_view folder,
                                       std::string_view name, std::string_view content) = 0;
  virtual l10n::Result<Note> Move(const base::Context& ctx, std::string_view path,
                                  std::string_view folder) = 0;
  virtual l10n::Result<Note> Read(const base::Context& ctx, std::string_view path) = 0;
  virtual l10n::Result<Note> Rename(const base::Context& ctx, std::string_view path,
                                    std::string_view name) = 0;
  virtual l10n::Result<std::string> RenameFolder(const base::Context& ctx, std::string_view folder,
                                                 std::string_view name) = 0;
  // An empty revision skips the check: the content overwrites the file or recreates it.
  virtual l10n::Result<Note> Save(const base::Context& ctx, std::string_view path,
                                  std::string_view content, std::string_view revision) = 0;
  // At most `limit` results when it is above 0.
  virtual l10n::Result<std::vector<SearchResult>> Search(const base::Context& ctx,
                                                         std::string_view query, int limit) = 0;
  virtual l10n::Result<std::vector<Node>> Tree(const base::Context& ctx) = 0;
};

// A name, trimmed, is neither empty nor longer than kMaxNameLength.
l10n::Result<void> ValidateName(std::string_view name);
// Ends in ".md" in any letter case and has more before it.
bool IsNoteFile(std::string_view file_name);
// The file name without its extension.
std::string NoteName(std::string_view file_name);

}  // namespace dravo::notes
