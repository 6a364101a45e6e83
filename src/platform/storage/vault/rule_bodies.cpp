#include "platform/storage/vault/rule_bodies.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "base/utf8.h"
#include "platform/storage/vault/files.h"
#include "platform/storage/vault/media_types.h"

namespace dravo::vault {

namespace {

using l10n::Error;
using l10n::Result;

constexpr std::size_t kSniffBytes = 512;
constexpr std::size_t kCopyChunk = 1 << 16;
constexpr std::int64_t kTextLimit = 1 << 20;

// Bodies with these extensions may be shown as text.
constexpr std::array<std::string_view, 11> kTextExtensions{
    ".json", ".xml", ".html", ".txt", ".css", ".csv", ".js", ".svg", ".md", ".yaml", ".yml"};

bool IsTextExtension(std::string_view extension) {
  for (auto e : kTextExtensions) {
    if (e == extension) return true;
  }
  return false;
}

// The extension from the last "." that no separator follows, or none.
std::optional<std::string_view> LastExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  for (std::size_t i = dot + 1; i < name.size(); ++i) {
    if (IsPathSeparator(name[i])) return std::nullopt;
  }
  return name.substr(dot);
}

Result<void> MakeBodyFolder(const fs::path& target) {
  if (auto r = safefs::MakeFolders(target.parent_path(), kDirMode); !r) {
    return std::unexpected(Error::Wrap(r.error(), "platform.vault.error.create-folder-body"));
  }
  return {};
}

fs::path Target(const fs::path& folder, std::string_view base, std::string_view extension) {
  return folder / (std::string(base) + ".body" + std::string(extension));
}

// A free hidden name beside the file: ".<name>.<random><suffix>".
fs::path HiddenBeside(const fs::path& file, std::string_view suffix) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return file.parent_path() / fmt::format(".{}.{:08x}{:04x}{}", file.filename().string(), random(),
                                          counter.fetch_add(1) & 0xFFFF, suffix);
}

// The target becomes a second name of the source's file, replacing what stood there at once;
// a copy where the file system has no hard links.
Result<void> LinkAtomic(const fs::path& source, const fs::path& target) {
  fs::path temporary = HiddenBeside(target, ".tmp");
  if (::link(source.c_str(), temporary.c_str()) == 0) {
    if (std::rename(temporary.c_str(), target.c_str()) == 0) return {};
    int err = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(Error::Wrap(Error::Os("rename", source.string(), err),
                                       "platform.vault.error.rename-body-file"));
  }
  return CopyFileAtomic(source, target);
}

}  // namespace

BodyChange ReplaceBody(std::string content) {
  BodyChange change;
  change.mode = BodyReplace;
  change.content = std::move(content);
  return change;
}

BodyChange CopyBody(fs::path source) {
  BodyChange change;
  change.mode = BodyCopy;
  change.source = std::move(source);
  return change;
}

BodyChange StreamBody(ByteReader reader) {
  BodyChange change;
  change.mode = BodyStream;
  change.reader = std::move(reader);
  return change;
}

// Builds one PendingBody; every step records what Rollback must undo.
class BodyStager {
 public:
  BodyStager(const fs::path& folder, std::string_view base, const fs::path& current)
      : folder_(folder), base_(base), current_(current) {}

  Result<PendingBody> Keep() {
    if (current_.empty()) return Done();
    fs::path target = Target(folder_, base_, ExtensionOf(current_.filename().string()));
    if (target == current_) {
      pending_.target_ = target;
      return Done();
    }
    if (auto r = MakeBodyFolder(target); !r) return std::unexpected(r.error());
    if (SameEntry(current_, target)) {  // another letter case of the same file
      if (auto r = RenameCase(target); !r) return std::unexpected(r.error());
      return Done();
    }
    if (auto r = Prepare(target); !r) return std::unexpected(r.error());
    if (auto r = LinkAtomic(current_, target); !r) return Fail(r.error());
    pending_.obsolete_ = current_;
    return Done();
  }

  // Writes the new body with `write`, which must replace the target atomically.
  Result<PendingBody> Write(std::string_view extension,
                            const std::function<Result<void>(const fs::path&)>& write) {
    fs::path target = Target(folder_, base_, extension);
    if (!current_.empty() && current_ != target && SameEntry(current_, target)) {
      if (auto r = RenameCase(target); !r) return std::unexpected(r.error());
    }
    if (auto r = Prepare(target); !r) return Fail(r.error());
    if (auto r = write(target); !r) return Fail(r.error());
    if (!current_.empty() && current_ != target && pending_.renamed_from_.empty()) {
      pending_.obsolete_ = current_;
    }
    return Done();
  }

  Result<PendingBody> Remove() {
    pending_.obsolete_ = current_;
    return Done();
  }

 private:
  Result<void> RenameCase(const fs::path& target) {
    if (std::rename(current_.c_str(), target.c_str()) != 0) {
      return std::unexpected(Error::Wrap(Error::Os("rename", current_.string(), errno),
                                         "platform.vault.error.rename-body-file"));
    }
    pending_.renamed_from_ = current_;
    pending_.target_ = target;
    pending_.open_ = true;
    return {};
  }

  // Keeps what stands at the target under a hidden name until the change is final.
  Result<void> Prepare(const fs::path& target) {
    pending_.target_ = target;
    pending_.open_ = true;
    if (auto r = MakeBodyFolder(target); !r) return r;
    if (FileIsFree(target)) {
      pending_.created_ = true;
      return {};
    }
    fs::path backup = HiddenBeside(target, ".bak");
    if (::link(target.c_str(), backup.c_str()) != 0) {
      if (auto r = CopyFileAtomic(target, backup); !r) return r;
    }
    pending_.backup_ = backup;
    return {};
  }

  Result<PendingBody> Fail(const Error& error) {
    pending_.Rollback();
    return std::unexpected(error);
  }

  Result<PendingBody> Done() {
    pending_.name_ = pending_.target_.empty() ? "" : pending_.target_.filename().string();
    pending_.open_ = true;
    return std::move(pending_);
  }

  const fs::path& folder_;
  std::string_view base_;
  const fs::path& current_;
  PendingBody pending_;
};

PendingBody::PendingBody(PendingBody&& other) noexcept { *this = std::move(other); }

PendingBody& PendingBody::operator=(PendingBody&& other) noexcept {
  if (this != &other) {
    if (open_) Rollback();
    name_ = std::move(other.name_);
    target_ = std::move(other.target_);
    backup_ = std::move(other.backup_);
    created_ = other.created_;
    renamed_from_ = std::move(other.renamed_from_);
    obsolete_ = std::move(other.obsolete_);
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

PendingBody::~PendingBody() {
  if (open_) Rollback();
}

Result<void> PendingBody::Commit() {
  if (!open_) return {};
  open_ = false;
  if (!backup_.empty()) ::unlink(backup_.c_str());
  if (!obsolete_.empty() && obsolete_ != target_) return RemoveBody(obsolete_);
  return {};
}

void PendingBody::Rollback() {
  if (!open_) return;
  open_ = false;
  if (!backup_.empty()) {
    std::rename(backup_.c_str(), target_.c_str());
  } else if (created_) {
    ::unlink(target_.c_str());
  }
  if (!renamed_from_.empty()) std::rename(target_.c_str(), renamed_from_.c_str());
}

Result<PendingBody> StageBody(const fs::path& folder, std::string_view base,
                              const fs::path& current, std::string_view content_type,
                              const BodyChange& change) {
  BodyStager stager(folder, base, current);
  switch (change.mode) {
    case BodyReplace: {
      std::string ext =
          BodyExtension(content_type, base::utf8::Valid(change.content) ? ".txt" : ".bin");
      return stager.Write(
          ext, [&](const fs::path& target) { return WriteFileAtomic(target, change.content); });
    }
    case BodyCopy: {
      std::string ext = ExtensionOf(change.source.filename().string());
      if (ext == ".bin") ext = BodyExtension(content_type, ".bin");
      return stager.Write(
          ext, [&](const fs::path& target) { return CopyFileAtomic(change.source, target); });
    }
    case BodyRemove:
      return stager.Remove();
    case BodyStream: {
      // The first bytes choose the extension; they are written first afterwards.
      const ByteReader& reader = change.reader;
      std::string head;
      bool ended = !reader;
      while (!ended && head.size() < kSniffBytes) {
        auto chunk = reader(kSniffBytes - head.size());
        if (!chunk)
          return std::unexpected(Error::Wrap(chunk.error(), "platform.vault.error.read-body"));
        if (chunk->empty()) ended = true;
        head += *chunk;
      }
      if (head.empty()) return stager.Remove();  // an empty stream means no body
      std::string ext =
          BodyExtension(content_type, base::utf8::Valid(CompleteRunes(head)) ? ".txt" : ".bin");
      bool head_given = false;
      ByteReader whole = [&](std::size_t max) -> Result<std::string> {
        if (!head_given) {
          head_given = true;
          return std::move(head);
        }
        if (ended) return std::string();
        return reader(max);
      };
      return stager.Write(ext,
                          [&](const fs::path& target) { return WriteReaderAtomic(whole, target); });
    }
    default:
      return stager.Keep();
  }
}

Result<std::string> WriteBody(const fs::path& folder, std::string_view base,
                              const fs::path& current, std::string_view content_type,
                              const BodyChange& change) {
  auto pending = StageBody(folder, base, current, content_type, change);
  if (!pending) return std::unexpected(pending.error());
  std::string name = pending->name();
  if (auto r = pending->Commit(); !r) return std::unexpected(r.error());
  return name;
}

fs::path ResolveBody(const fs::path& folder, std::string_view reference) {
  if (reference.empty() || reference.front() == '.' ||
      reference.find(".body") == std::string_view::npos) {
    return {};
  }
  for (char c : reference) {
    if (IsPathSeparator(c)) return {};
  }
  return folder / std::string(reference);
}

Result<OpenedBody> OpenBody(const fs::path& path) {
  safefs::FileInfo info;
  auto file = safefs::Open(path, &info);
  if (!file)
    return std::unexpected(Error::Wrap(file.error(), "platform.vault.error.open-body-file"));
  return OpenedBody{std::move(*file), info.size};
}

Result<BodyInfo> ReadBody(const fs::path& path) {
  if (path.empty()) return BodyInfo{};
  auto body = OpenBody(path);
  if (!body) return std::unexpected(body.error());
  BodyInfo info;
  info.name = path.filename().string();
  info.size = body->size;
  info.content_type = BodyContentType(info.name);
  if (IsTextExtension(ExtensionOf(info.name)) && body->size <= kTextLimit) {
    auto bytes = body->file.Read(static_cast<std::size_t>(kTextLimit) + 1,
                                 static_cast<std::size_t>(body->size));
    if (!bytes) {
      return std::unexpected(Error::Wrap(bytes.error(), "platform.vault.error.read-body-file"));
    }
    if (static_cast<std::int64_t>(bytes->size()) <= kTextLimit && base::utf8::Valid(*bytes)) {
      info.text = std::move(*bytes);
      info.textual = true;
    }
  }
  body->file.Close();
  return info;
}

Result<void> RemoveBody(const fs::path& path) {
  if (path.empty()) return {};
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(Error::Wrap(Error::Os("remove", path.string(), errno),
                                       "platform.vault.error.delete-body-file"));
  }
  return {};
}

std::string BodyContentType(std::string_view name) {
  auto extension = LastExtension(name);
  if (!extension) return "";
  return MediaTypeByExtension(base::utf8::ToLower(*extension));
}

std::string BodyExtension(std::string_view content_type, std::string_view fallback) {
  auto essence = MediaEssence(content_type);
  if (!essence) return std::string(fallback);
  if (auto extension = ExtensionByMediaType(*essence)) return std::string(*extension);
  if (essence->ends_with("+json")) return ".json";
  if (essence->ends_with("+xml")) return ".xml";
  return std::string(fallback);
}

std::string ExtensionOf(std::string_view name) {
  auto extension = LastExtension(name);
  if (!extension) return ".bin";
  return base::utf8::ToLower(*extension);
}

std::string BodyBase(const fs::path& path, std::string_view suffix) {
  std::string name = path.filename().string();
  if (name.ends_with(suffix)) name.resize(name.size() - suffix.size());
  return name;
}

Result<void> CopyFileAtomic(const fs::path& source, const fs::path& target) {
  auto file = safefs::Open(source);
  if (!file)
    return std::unexpected(Error::Wrap(file.error(), "platform.vault.error.open-body-file"));
  auto r = WriteReaderAtomic([&](std::size_t max) { return file->Read(max); }, target);
  file->Close();
  return r;
}

Result<void> WriteReaderAtomic(const ByteReader& reader, const fs::path& target) {
  if (auto r = MakeBodyFolder(target); !r) return r;
  return safefs::Replace(target, kFileMode, [&](safefs::File& out) -> Result<void> {
    for (;;) {
      auto chunk = reader(kCopyChunk);
      if (!chunk) return std::unexpected(chunk.error());
      if (chunk->empty()) return {};
      if (auto r = out.Write(*chunk); !r) return r;
    }
  });
}

std::string_view CompleteRunes(std::string_view bytes) {
  for (std::size_t k = 0; k <= 3 && k < bytes.size(); ++k) {
    std::string_view cut = bytes.substr(0, bytes.size() - k);
    if (base::utf8::Valid(cut)) return cut;
  }
  return bytes;
}

}  // namespace dravo::vault
