/*
 * Reads a zip archive from a Source into an Archive, refusing it at the first rule it breaks. Read
 * takes the entry count from the tail, loads the whole archive into memory, opens it with libzip
 * and hands it to Reader. Reader first scans the directory without unpacking anything, filling
 * entries_ with names and declared sizes. Only then does it unpack the manifest, after it the
 * files the manifest lists, and last it matches the manifest's secrets against those files. Later
 * steps lean on the limits and the duplicate check of the scan, so the order matters.
 */
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/archive/paths.h"
#include "domain/archive/problems.h"
#include "platform/storage/archive/file_check.h"
#include "platform/storage/archive/zip_io.h"
#include "platform/storage/vault/problems.h"

namespace dravo::archive {

namespace {

using l10n::Error;
using l10n::Result;

// The end-of-central-directory record and the longest comment it may carry.
constexpr std::int64_t kEndRecord = 22;
// 22 + 65535 = 65557 bytes, the furthest from the end of the archive that the record can start.
constexpr std::int64_t kLongestTail = kEndRecord + 65535;

Error Fail(std::string_view code, std::string_view file, Error error) {
  return ProblemError(code, file, std::move(error));
}

// Both the error's file field and its "file" argument carry the DisplayName form, so callers pass
// the raw name.
Error FileFail(std::string_view code, std::string_view file, std::string key,
               l10n::Args args = {}) {
  const std::string shown = DisplayName(file);
  args.emplace("file", shown);
  return Fail(code, shown, Error::New(std::move(key), std::move(args)));
}

Error NotZip() { return Fail(problem::kNotZip, "", Error::New("platform.vault.archive.not-zip")); }

Error TooManyFiles() {
  return Fail(problem::kTooManyFiles, "",
              Error::New("platform.vault.archive.too-many-files", {{"max", kMaxListed}}));
}

// The file field gets the display form, while PathError receives the name unchanged.
Error PathProblem(std::string_view name) {
  return Fail(problem::kPath, DisplayName(name), PathError(name));
}

// Little-endian: bytes 0x34 0x12 give 0x1234. The casts to unsigned char keep a byte of 0x80 or
// more from being sign-extended into the high bits.
std::uint16_t Le16(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    static_cast<unsigned char>(p[1]) << 8);
}

// Fills the whole of into, whose size sets how much is wanted. ReadAt may return fewer bytes than
// asked, so the loop continues from where it stopped; a read of zero bytes means the source ended
// early and is an error, otherwise the loop would never finish.
Result<void> ReadFull(const Source& source, std::int64_t offset, std::string& into) {
  std::size_t done = 0;
  while (done < into.size()) {
    auto got = source.ReadAt(offset + static_cast<std::int64_t>(done), into.data() + done,
                             into.size() - done);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return std::unexpected(Error::Plain("unexpected end of the archive"));
    done += *got;
  }
  return {};
}

// The entry count of the end record, read before the directory so that a forged count can't
// make the directory reader allocate.
Result<std::int64_t> EntryCount(const Source& source, std::int64_t size) {
  // Also turns away zero and negative sizes, so the casts to size_t here and later in Read can't
  // wrap.
  if (size < kEndRecord) return std::unexpected(NotZip());
  std::string tail(static_cast<std::size_t>(std::min(size, kLongestTail)), '\0');
  if (!ReadFull(source, size - static_cast<std::int64_t>(tail.size()), tail)) {
    return std::unexpected(NotZip());
  }
  // Walks backwards because a comment of unknown length may follow the record. With a 1000-byte
  // archive and no comment, the first position tried is 978, and 978 + 22 + 0 = 1000 fits.
  for (std::int64_t at = static_cast<std::int64_t>(tail.size()) - kEndRecord; at >= 0; --at) {
    const char* p = tail.data() + at;
    if (std::memcmp(p, "PK\x05\x06", 4) != 0) continue;
    const std::int64_t comment = Le16(p + 20);
    // The signature bytes can also turn up by chance inside a comment. A candidate whose comment
    // would run past the end of the tail isn't the record, so the search goes on.
    if (at + kEndRecord + comment > static_cast<std::int64_t>(tail.size())) continue;
    return Le16(p + 10);
  }
  return std::unexpected(NotZip());
}

enum class EntryType { kRegular, kFolder, kLink, kSpecial };

// Entries whose attributes can't be read or whose system isn't handled count as regular files,
// unless the name ends in a slash.
EntryType TypeOf(zip_t* zip, zip_uint64_t index, std::string_view name) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  EntryType type = EntryType::kRegular;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0) {
    if (system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X) {
      // For Unix-made entries the upper 16 bits of the attributes hold the file mode, from which
      // S_IFMT picks the type.
      switch ((attributes >> 16) & S_IFMT) {
        case S_IFLNK:
          type = EntryType::kLink;
          break;
        case S_IFDIR:
          type = EntryType::kFolder;
          break;
        case S_IFIFO:
        case S_IFSOCK:
        case S_IFBLK:
        case S_IFCHR:
          type = EntryType::kSpecial;
          break;
        default:
          break;
      }
    } else if (system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS || system == 11 ||
               system == ZIP_OPSYS_VFAT) {
      if (attributes & 0x10) type = EntryType::kFolder;
    }
  }
  // A trailing slash makes a folder even of a regular or special entry. A link stays a link, so
  // that ScanEntries still refuses it.
  if (name.ends_with('/') && type != EntryType::kLink) type = EntryType::kFolder;
  return type;
}

// What the scan remembers of a file: its libzip index and its declared size, which ReadEntry holds
// the unpacked data to.
struct Entry {
  zip_uint64_t index = 0;
  std::int64_t size = 0;
};

// Borrows the zip handle, which must stay open until Run returns. One Reader serves one Run, since
// entries_ is filled along the way and not cleared.
class Reader {
 public:
  explicit Reader(zip_t* zip) : zip_(zip) {}

  Result<Archive> Run() {
    // This is libzip's own count, checked again because the earlier one came from a separate
    // search of the tail.
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    if (count < 0) return std::unexpected(NotZip());
    if (count > kMaxEntries) return std::unexpected(TooManyFiles());
    if (auto r = ScanEntries(static_cast<zip_uint64_t>(count)); !r) {
      return std::unexpected(r.error());
    }
    Archive archive;
    auto manifest = ReadManifest();
    if (!manifest) return std::unexpected(manifest.error());
    archive.manifest = std::move(*manifest);
    auto files = ReadFiles(archive.manifest);
    if (!files) return std::unexpected(files.error());
    archive.files = std::move(*files);
    if (auto r = CheckSecrets(archive); !r) return std::unexpected(r.error());
    return archive;
  }

 private:
  // Judges entries by directory data alone, before any of them is unpacked. Folders get a path
  // check and are then dropped, so entries_ holds just the manifest and files whose path has a
  // known kind.
  Result<void> ScanEntries(zip_uint64_t count) {
    std::set<std::string> lowered;
    std::int64_t total = 0;
    for (zip_uint64_t i = 0; i < count; ++i) {
      zip_stat_t st;
      zip_stat_init(&st);
      // The raw flag gives the name without character set conversion, so the checks below see the
      // bytes stored in the archive.
      if (zip_stat_index(zip_, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
        return std::unexpected(NotZip());
      }
      const std::string name = st.name;
      const EntryType type = TypeOf(zip_, i, name);
      if (type == EntryType::kLink) {
        return std::unexpected(FileFail(problem::kLink, name, "platform.vault.archive.link"));
      }
      if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        return std::unexpected(
            FileFail(problem::kEncrypted, name, "platform.vault.archive.encrypted"));
      }
      if (type == EntryType::kFolder) {
        std::string_view folder = name;
        if (folder.ends_with('/')) folder.remove_suffix(1);
        if (!CheckPath(folder)) return std::unexpected(PathProblem(folder));
        continue;
      }
      if (type == EntryType::kSpecial) {
        return std::unexpected(FileFail(problem::kLink, name, "platform.vault.archive.link"));
      }
      if (name != kManifestName && !KindOf(name)) return std::unexpected(PathProblem(name));
      // Names that differ only in case collide here, although entries_ keeps the exact spelling.
      // This also guarantees that the emplace below inserts.
      if (!lowered.insert(base::utf8::ToLower(name)).second) {
        return std::unexpected(Fail(
            problem::kDuplicate, DisplayName(name),
            Error::New("platform.vault.error.archive-duplicate", {{"file", DisplayName(name)}})));
      }
      // The declared size is unsigned 64-bit. Clamping keeps a huge value from turning negative in
      // the cast and slipping under the limit below.
      const auto size = static_cast<std::int64_t>(std::min<zip_uint64_t>(st.size, INT64_MAX));
      if (size > kMaxFileBytes) {
        return std::unexpected(FileFail(problem::kFileTooLarge, name,
                                        "platform.vault.archive.file-too-large",
                                        {{"megabytes", kMaxFileBytes >> 20}}));
      }
      // Can't overflow: size is already capped by kMaxFileBytes, and total is checked after each
      // addition.
      total += size;
      if (total > kMaxUnpackedBytes) {
        return std::unexpected(Fail(problem::kUnpackedTooLarge, "",
                                    Error::New("platform.vault.archive.unpacked-too-large",
                                               {{"megabytes", kMaxUnpackedBytes >> 20}})));
      }
      // Multiplying instead of dividing copes with a compressed size of zero, which then fails for
      // a size above the floor. Smaller files may have any ratio.
      if (size > kRatioFloor && static_cast<zip_uint64_t>(size) > kMaxRatio * st.comp_size) {
        return std::unexpected(FileFail(problem::kCompression, name,
                                        "platform.vault.archive.compression",
                                        {{"ratio", kMaxRatio}}));
      }
      entries_.emplace(name, Entry{.index = i, .size = size});
    }
    return {};
  }

  // Never more than the declared size and one byte, so a lying header can't inflate further.
  Result<std::string> ReadEntry(const std::string& name, const Entry& entry) {
    const auto unreadable = [&] {
      return FileFail(problem::kUnreadable, name, "platform.vault.archive.unreadable");
    };
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(zip_, entry.index, 0),
                                                            zip_fclose);
    if (!file) return std::unexpected(unreadable());
    // For a declared size of 10 the limit is 11. Honest data stops at 10 and the next read returns
    // 0; data that runs on reaches 11 and fails the size comparison below.
    const std::size_t limit = static_cast<std::size_t>(std::min(entry.size, kMaxFileBytes)) + 1;
    // The buffer starts at 64 KiB at most and doubles up to the limit, so memory follows the bytes
    // that really arrive and not the declared size.
    std::string data(std::min<std::size_t>(limit, 1 << 16), '\0');
    std::size_t done = 0;
    while (done < limit) {
      if (done == data.size()) data.resize(std::min(limit, data.size() * 2));
      const zip_int64_t got = zip_fread(file.get(), data.data() + done, data.size() - done);
      if (got < 0) return std::unexpected(unreadable());
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    data.resize(done);
    // Closed by hand because zip_fclose can report an error that the deleter would lose. release()
    // keeps the deleter from closing it a second time.
    if (zip_fclose(file.release()) != 0) return std::unexpected(unreadable());
    if (static_cast<std::int64_t>(done) != entry.size) return std::unexpected(unreadable());
    return data;
  }

  // Checks the format number before decoding the rest, so an archive of a newer format is reported
  // as such and not as a malformed manifest.
  Result<Manifest> ReadManifest() {
    const auto manifest_problem = [](Error error) {
      return Fail(problem::kManifest, kManifestName, std::move(error));
    };
    auto it = entries_.find(std::string(kManifestName));
    if (it == entries_.end()) {
      return std::unexpected(Fail(problem::kNoManifest, kManifestName,
                                  Error::New("platform.vault.archive.no-manifest")));
    }
    auto bytes = ReadEntry(it->first, it->second);
    if (!bytes) return std::unexpected(bytes.error());
    auto document = base::json::Document::Parse(*bytes);
    if (!document) {
      return std::unexpected(
          manifest_problem(vault::Malformed(kManifestName, *bytes, document.error())));
    }
    const base::json::Node root = document->Root();
    if (root.kind() != base::json::Node::Kind::kObject) {
      base::json::Error expected{.kind = base::json::Error::Kind::kType,
                                 .offset = 0,
                                 .field = "",
                                 .expected = base::json::Expected::kObject,
                                 .message = "expected an object"};
      return std::unexpected(manifest_problem(vault::Malformed(kManifestName, *bytes, expected)));
    }
    const auto format = root.Find("format");
    const bool integer = format && (format->kind() == base::json::Node::Kind::kInt ||
                                    format->kind() == base::json::Node::Kind::kUint);
    // A missing field leaves integer false, and the short circuit then keeps format from being
    // dereferenced.
    if (!integer || (format->kind() == base::json::Node::Kind::kInt && format->AsInt() < 1)) {
      return std::unexpected(manifest_problem(kManifestFormat));
    }
    // Formats 1 and 2 pass; 0 and -1 were refused above. A 3 is reported as newer, as is any kUint
    // value, which has to be read through AsUint.
    if (format->kind() == base::json::Node::Kind::kUint || format->AsInt() > 2) {
      auto newer = [&](l10n::Arg shown) {
        return std::unexpected(Fail(
            problem::kFormat, "",
            Error::New("platform.vault.archive.newer-format", {{"format", std::move(shown)}})));
      };
      if (format->kind() == base::json::Node::Kind::kUint) return newer(format->AsUint());
      return newer(format->AsInt());
    }
    Manifest manifest;
    if (auto r = vault::DecodeJSON(std::string(kManifestName), *bytes, manifest); !r) {
      return std::unexpected(manifest_problem(r.error()));
    }
    if (static_cast<std::int64_t>(manifest.files.size()) > kMaxListed) {
      return std::unexpected(TooManyFiles());
    }
    return manifest;
  }

  // Goes through the manifest's list, not the archive's, and then checks the other direction, so
  // that both name exactly the same files.
  Result<std::vector<File>> ReadFiles(const Manifest& manifest) {
    std::set<std::string> listed;
    std::map<std::string, std::string> owners;  // kind, a zero byte, identifier -> path
    std::vector<File> files;
    for (const ManifestFile& entry : manifest.files) {
      const std::string& path = entry.path;
      auto kind = KindOf(path);
      if (!kind) return std::unexpected(PathProblem(path));
      if (!listed.insert(path).second) {
        return std::unexpected(Fail(
            problem::kDuplicate, DisplayName(path),
            Error::New("platform.vault.error.archive-duplicate", {{"file", DisplayName(path)}})));
      }
      auto found = entries_.find(path);
      if (found == entries_.end()) {
        return std::unexpected(FileFail(problem::kMissing, path, "platform.vault.archive.missing"));
      }
      auto data = ReadEntry(found->first, found->second);
      if (!data) return std::unexpected(data.error());
      const auto mismatch = [&] {
        return FileFail(problem::kMismatch, path, "platform.vault.archive.mismatch");
      };
      // The kind derived from the path, the real size and the checksum must all agree with the
      // manifest. Letter case in the listed checksum doesn't matter.
      if (*kind != entry.kind || static_cast<std::int64_t>(data->size()) != entry.size ||
          Sum(*data) != base::AsciiLower(entry.sha256)) {
        return std::unexpected(mismatch());
      }
      auto facts = CheckFile(path, *kind, *data);
      if (!facts) {
        const std::string shown = DisplayName(path);
        return std::unexpected(Fail(
            problem::kMalformed, shown,
            Error::Wrap(facts.error(), "platform.vault.archive.malformed", {{"file", shown}})));
      }
      // The identifier found in the content must be the one the manifest claims.
      if (facts->id != entry.id) return std::unexpected(mismatch());
      // The zero byte keeps kind "ab" with identifier "c" apart from "a" with "bc". It is built as
      // a string of length one because a "\0" literal would append nothing. The key must be made
      // before kind and id are moved out below.
      const std::string key = *kind + std::string(1, '\0') + facts->id;
      // On a clash, it points to the earlier file, which the error names as the other one.
      if (auto [it, fresh] = owners.emplace(key, path); !fresh) {
        const std::string shown = DisplayName(path);
        return std::unexpected(
            Fail(problem::kDuplicateId, shown,
                 Error::New("platform.vault.archive.duplicate-id",
                            {{"file", shown}, {"other", DisplayName(it->second)}})));
      }
      files.push_back(File{.path = path,
                           .kind = std::move(*kind),
                           .id = std::move(facts->id),
                           .name = std::move(facts->name),
                           .data = std::move(*data),
                           .secrets = std::move(facts->secrets)});
    }
    for (const auto& [name, entry] : entries_) {
      if (name != kManifestName && !listed.contains(name)) {
        return std::unexpected(
            FileFail(problem::kNotListed, name, "platform.vault.archive.not-listed"));
      }
    }
    // Reached with no files only when the manifest lists none and the archive holds nothing else
    // but folders; a stray file has already failed as not listed.
    if (files.empty()) {
      return std::unexpected(Fail(problem::kEmpty, "", Error::New("platform.vault.archive.empty")));
    }
    // Paths are unique by now, so the result has one fixed order whatever the order in the
    // manifest.
    std::sort(files.begin(), files.end(),
              [](const File& a, const File& b) { return a.path < b.path; });
    return files;
  }

  // Needs archive.files filled. Each secret must name an environment file by both path and
  // identifier; a match on one of the two isn't enough.
  static Result<void> CheckSecrets(const Archive& archive) {
    for (const Secret& secret : archive.manifest.secrets) {
      const auto it = std::find_if(archive.files.begin(), archive.files.end(), [&](const File& f) {
        return f.kind == kEnvironment && f.path == secret.path && f.id == secret.id;
      });
      if (secret.kind != kEnvironment || it == archive.files.end()) {
        return std::unexpected(
            FileFail(problem::kSecret, secret.path, "platform.vault.archive.secret"));
      }
    }
    return {};
  }

  zip_t* zip_;
  std::map<std::string, Entry> entries_;  // by exact name
};

}  // namespace

// Returns fewer bytes at the end and 0 past it: with 10 bytes held, asking for 5 at offset 8 gives
// 2. ReadFull relies on that 0 to notice the end.
Result<std::size_t> BytesSource::ReadAt(std::int64_t offset, char* into, std::size_t size) const {
  if (offset < 0) return std::unexpected(Error::Plain("negative offset"));
  if (static_cast<std::size_t>(offset) >= bytes_.size()) return 0;
  const std::size_t n = std::min(size, bytes_.size() - static_cast<std::size_t>(offset));
  std::memcpy(into, bytes_.data() + offset, n);
  return n;
}

Result<Archive> Read(const Source& source, std::int64_t size) {
  if (size > kMaxArchiveBytes) return std::unexpected(TooLargeError());
  auto count = EntryCount(source, size);
  if (!count) return std::unexpected(count.error());
  if (*count > kMaxEntries) return std::unexpected(TooManyFiles());
  // At most 16 MiB by now: held whole, the directory reader works on memory.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!ReadFull(source, 0, bytes)) return std::unexpected(NotZip());
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. It reads straight from bytes, which therefore must
  // outlive the zip handle.
  zip_source_t* from = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!from) {
    zip_error_fini(&error);
    return std::unexpected(NotZip());
  }
  zip_t* zip = zip_open_from_source(from, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!zip) {
    // libzip takes over the source only when opening succeeds; after a failure it is still ours to
    // free.
    zip_source_free(from);
    return std::unexpected(NotZip());
  }
  // Discards instead of closing, as nothing is to be written back. Being declared after bytes, it
  // is destroyed first, while the buffer still exists.
  std::unique_ptr<zip_t, decltype(&zip_discard)> held(zip, zip_discard);
  return Reader(zip).Run();
}

}  // namespace dravo::archive
