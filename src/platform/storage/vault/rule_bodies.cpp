#include "platform/storage/vault/rule_bodies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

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

// Extensions by media type.
struct ExtensionEntry {
  std::string_view type, extension;
};
constexpr std::array<ExtensionEntry, 19> kExtensions{{
    {"application/json", ".json"},
    {"application/problem+json", ".json"},
    {"application/xml", ".xml"},
    {"text/xml", ".xml"},
    {"text/html", ".html"},
    {"text/plain", ".txt"},
    {"text/css", ".css"},
    {"text/csv", ".csv"},
    {"text/javascript", ".js"},
    {"application/javascript", ".js"},
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/webp", ".webp"},
    {"image/svg+xml", ".svg"},
    {"image/x-icon", ".ico"},
    {"application/pdf", ".pdf"},
    {"application/zip", ".zip"},
    {"application/octet-stream", ".bin"},
}};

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

Result<std::string> Keep(const fs::path& folder, std::string_view base, const fs::path& current) {
  if (current.empty()) return std::string();
  fs::path target = Target(folder, base, ExtensionOf(current.filename().string()));
  if (target != current) {
    if (auto r = MakeBodyFolder(target); !r) return std::unexpected(r.error());
    if (std::rename(current.c_str(), target.c_str()) != 0) {
      return std::unexpected(Error::Wrap(Error::Os("rename", current.string(), errno),
                                         "platform.vault.error.rename-body-file"));
    }
  }
  return target.filename().string();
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

Result<std::string> WriteBody(const fs::path& folder, std::string_view base,
                              const fs::path& current, std::string_view content_type,
                              const BodyChange& change) {
  switch (change.mode) {
    case BodyReplace: {
      std::string ext =
          BodyExtension(content_type, base::utf8::Valid(change.content) ? ".txt" : ".bin");
      fs::path target = Target(folder, base, ext);
      auto old = RenameSameFile(current, target);
      if (!old) return std::unexpected(old.error());
      if (auto r = WriteFileAtomic(target, change.content); !r) return std::unexpected(r.error());
      return Finish(target, *old);
    }
    case BodyCopy: {
      std::string ext = ExtensionOf(change.source.filename().string());
      if (ext == ".bin") ext = BodyExtension(content_type, ".bin");
      fs::path target = Target(folder, base, ext);
      auto old = RenameSameFile(current, target);
      if (!old) return std::unexpected(old.error());
      if (auto r = CopyFileAtomic(change.source, target); !r) return std::unexpected(r.error());
      return Finish(target, *old);
    }
    case BodyRemove:
      if (auto r = RemoveBody(current); !r) return std::unexpected(r.error());
      return std::string();
    case BodyStream:
      return WriteStream(folder, base, current, content_type, change.reader);
    default:
      return Keep(folder, base, current);
  }
}

Result<std::string> WriteStream(const fs::path& folder, std::string_view base,
                                const fs::path& current, std::string_view content_type,
                                const ByteReader& reader) {
  // Look at the first bytes to choose the extension; they are written first afterwards.
  std::string head;
  bool ended = !reader;
  while (!ended && head.size() < kSniffBytes) {
    auto chunk = reader(kSniffBytes - head.size());
    if (!chunk)
      return std::unexpected(Error::Wrap(chunk.error(), "platform.vault.error.read-body"));
    if (chunk->empty()) ended = true;
    head += *chunk;
  }
  if (head.empty()) {
    // An empty stream means the rule has no body.
    if (auto r = RemoveBody(current); !r) return std::unexpected(r.error());
    return std::string();
  }
  std::string ext =
      BodyExtension(content_type, base::utf8::Valid(CompleteRunes(head)) ? ".txt" : ".bin");
  fs::path target = Target(folder, base, ext);
  auto old = RenameSameFile(current, target);
  if (!old) return std::unexpected(old.error());
  bool head_given = false;
  ByteReader whole = [&](std::size_t max) -> Result<std::string> {
    if (!head_given) {
      head_given = true;
      return std::move(head);
    }
    if (ended) return std::string();
    return reader(max);
  };
  if (auto r = WriteReaderAtomic(whole, target); !r) return std::unexpected(r.error());
  return Finish(target, *old);
}

Result<std::string> Finish(const fs::path& new_path, const fs::path& current) {
  if (!current.empty() && current != new_path) {
    if (auto r = RemoveBody(current); !r) return std::unexpected(r.error());
  }
  return new_path.filename().string();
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
    auto bytes = body->file.Read(static_cast<std::size_t>(kTextLimit) + 1);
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
  for (const auto& entry : kExtensions) {
    if (entry.type == *essence) return std::string(entry.extension);
  }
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
