#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "base/json.h"
#include "domain/archive/paths.h"
#include "platform/storage/archive/zip_io.h"

namespace dravo::archive {

namespace {

using l10n::Error;
using l10n::Result;

constexpr std::size_t kChunk = 1 << 16;

Error WriteError(std::string cause) {
  return Error::Wrap(Error::Plain(std::move(cause)), "platform.vault.error.archive-write");
}

Error ZipError(zip_t* zip) { return WriteError(zip_strerror(zip)); }

// Deflated, dated by the manifest and marked as a regular file 0644 made on Unix.
Result<void> AddEntry(zip_t* zip, const std::string& name, const std::string& data,
                      std::time_t modified) {
  zip_source_t* source = zip_source_buffer(zip, data.data(), data.size(), 0);
  if (!source) return std::unexpected(ZipError(zip));
  const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return std::unexpected(ZipError(zip));
  }
  const auto at = static_cast<zip_uint64_t>(index);
  if (zip_set_file_compression(zip, at, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_mtime(zip, at, modified, 0) != 0 ||
      zip_file_set_external_attributes(zip, at, 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFREG | 0644) << 16) != 0) {
    return std::unexpected(ZipError(zip));
  }
  return {};
}

// The finished archive's bytes, handed on in pieces.
Result<void> Drain(zip_source_t* buffer, const Destination& destination) {
  if (zip_source_open(buffer) != 0)
    return std::unexpected(WriteError("couldn't reopen the archive"));
  std::string chunk(kChunk, '\0');
  Result<void> result;
  for (;;) {
    const zip_int64_t got = zip_source_read(buffer, chunk.data(), chunk.size());
    if (got < 0) {
      result = std::unexpected(WriteError("couldn't read the finished archive"));
      break;
    }
    if (got == 0) break;
    if (auto r = destination(std::string_view(chunk.data(), static_cast<std::size_t>(got))); !r) {
      result = std::unexpected(Error::Wrap(r.error(), "platform.vault.error.archive-write"));
      break;
    }
  }
  zip_source_close(buffer);
  return result;
}

}  // namespace

Result<Manifest> Write(const Destination& destination, Manifest manifest,
                       const std::vector<File>& given) {
  std::vector<const File*> files;
  files.reserve(given.size());
  for (const File& file : given) files.push_back(&file);
  std::stable_sort(files.begin(), files.end(),
                   [](const File* a, const File* b) { return a->path < b->path; });

  manifest.format = std::any_of(files.begin(), files.end(),
                                [](const File* f) { return f->kind == kMonitorFolder; })
                        ? 2
                        : 1;
  manifest.created_at = std::chrono::floor<std::chrono::seconds>(manifest.created_at);
  manifest.files.clear();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const File& file = *files[i];
    auto kind = KindOf(file.path);
    if (!kind) return std::unexpected(kind.error());
    if (*kind != file.kind) return std::unexpected(PathError(file.path));
    if (i > 0 && files[i - 1]->path == file.path) {
      return std::unexpected(
          Error::New("platform.vault.error.archive-duplicate", {{"file", DisplayName(file.path)}}));
    }
    manifest.files.push_back(ManifestFile{.path = file.path,
                                          .kind = file.kind,
                                          .id = file.id,
                                          .name = file.name,
                                          .size = static_cast<std::int64_t>(file.data.size()),
                                          .sha256 = Sum(file.data)});
  }
  auto encoded = base::json::MarshalIndent(manifest);
  if (!encoded) return std::unexpected(WriteError(encoded.error().message));
  const std::string manifest_bytes = *encoded + "\n";

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) {
    Error failed = WriteError(zip_error_strerror(&error));
    zip_error_fini(&error);
    return std::unexpected(failed);
  }
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!zip) {
    Error failed = WriteError(zip_error_strerror(&error));
    zip_error_fini(&error);
    zip_source_free(buffer);
    return std::unexpected(failed);
  }
  zip_error_fini(&error);
  // The archive owns the buffer; one more reference keeps it past zip_close for reading.
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> held(buffer, zip_source_free);
  const std::time_t modified = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(manifest.created_at));
  Result<void> added = AddEntry(zip, std::string(kManifestName), manifest_bytes, modified);
  for (std::size_t i = 0; added && i < files.size(); ++i) {
    added = AddEntry(zip, files[i]->path, files[i]->data, modified);
  }
  if (!added) {
    zip_discard(zip);
    return std::unexpected(added.error());
  }
  if (zip_close(zip) != 0) {
    Error failed = ZipError(zip);
    zip_discard(zip);
    return std::unexpected(failed);
  }
  if (auto r = Drain(buffer, destination); !r) return std::unexpected(r.error());
  return manifest;
}

}  // namespace dravo::archive
