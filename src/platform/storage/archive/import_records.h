#pragma once

// What earlier imports wrote and who last edited a monitoring file, kept in the workspace's
// service folder. An import record tells an update (the file is still what an import wrote)
// from a conflict with local edits; an editor record names who made the current content.
// Both files are advisory: a missing, damaged or foreign file reads as no records.

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json.h"

namespace dravo::archive {

inline constexpr std::string_view kImportsFile = "imports.json";
inline constexpr std::string_view kEditorsFile = "editors.json";
inline constexpr int kRecordsFormat = 1;

struct ImportRecord {
  std::string kind;
  std::string id;      // a folder stand file: the folder below the monitors section
  std::string path;    // workspace-relative, beginning with the section folder
  std::string sha256;  // of the file's archive view as imported
  std::string imported_at;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("kind", &ImportRecord::kind), Member("id", &ImportRecord::id),
                      Member("path", &ImportRecord::path), Member("sha256", &ImportRecord::sha256),
                      Member("importedAt", &ImportRecord::imported_at)};
  }
};

struct EditorRecord {
  std::string kind;
  std::string id;
  std::string sha256;  // of the file's archive view right after the edit
  std::string editor;
  std::string edited_at;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("kind", &EditorRecord::kind), Member("id", &EditorRecord::id),
                      Member("sha256", &EditorRecord::sha256),
                      Member("editor", &EditorRecord::editor),
                      Member("editedAt", &EditorRecord::edited_at)};
  }
};

template <class Record>
struct RecordsFile {
  int format = 0;
  std::vector<Record> files;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("format", &RecordsFile::format), Member("files", &RecordsFile::files)};
  }
};

// Records by kind, a zero byte and identifier; a later record of one key wins.
std::string RecordKey(std::string_view kind, std::string_view id);
std::map<std::string, ImportRecord> ReadImportRecords(const std::filesystem::path& meta);
std::map<std::string, EditorRecord> ReadEditorRecords(const std::filesystem::path& meta);

}  // namespace dravo::archive
