/*
 * Loads import and editor records into maps keyed by `RecordKey`. Both public readers hand their
 * file name and a completeness check to `ReadRecords`, which reads, decodes and filters in that
 * order. Nothing is cached, so each call reads the file again.
 */
#include "platform/storage/archive/import_records.h"

#include "platform/safefs/safefs.h"
#include "platform/storage/vault/problems.h"

namespace dravo::archive {

namespace {

template <class Record>
std::map<std::string, Record> ReadRecords(const std::filesystem::path& file,
                                          bool (*complete)(const Record&)) {
  std::map<std::string, Record> table;
  auto bytes = safefs::ReadFile(file, safefs::kWorkspaceFileLimit);
  if (!bytes) return table;
  RecordsFile<Record> records;
  if (!vault::DecodeJSON(file, *bytes, records) || records.format != kRecordsFormat) return table;
  for (Record& record : records.files) {
    // One incomplete record is dropped alone; the rest of the file still counts.
    if (!complete(record)) continue;
    // The key is built first, because the next statement moves the record away.
    std::string key = RecordKey(record.kind, record.id);
    table.insert_or_assign(std::move(key), std::move(record));
  }
  return table;
}

}  // namespace

std::string RecordKey(std::string_view kind, std::string_view id) {
  std::string key(kind);
  // Keeps the pair "a", "bc" apart from "ab", "c".
  key += '\0';
  key += id;
  return key;
}

std::map<std::string, ImportRecord> ReadImportRecords(const std::filesystem::path& meta) {
  return ReadRecords<ImportRecord>(meta / kImportsFile, [](const ImportRecord& r) {
    return !r.kind.empty() && !r.id.empty() && !r.sha256.empty();
  });
}

std::map<std::string, EditorRecord> ReadEditorRecords(const std::filesystem::path& meta) {
  return ReadRecords<EditorRecord>(meta / kEditorsFile, [](const EditorRecord& r) {
    return !r.kind.empty() && !r.id.empty() && !r.sha256.empty() && !r.editor.empty();
  });
}

}  // namespace dravo::archive
