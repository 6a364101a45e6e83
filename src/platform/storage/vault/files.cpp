#include "platform/storage/vault/files.h"

#include <openssl/evp.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/utf8.h"
#include "domain/apiclient/errors.h"
#include "l10n/lang.h"

// g++ 12 warns of overlapping copies inside std::string where a short literal is assigned,
// prepended or appended (GCC bug 105329, a known false positive of its optimiser).
#pragma GCC diagnostic ignored "-Wrestrict"

namespace dravo::vault {

const Error kTooManyNames = Error::Sentinel("platform.vault.error.find-free-name-too-many");

namespace {

std::string BaseName(const fs::path& path) { return path.filename().string(); }

std::string SlugWith(const RE2& pattern, std::string_view name) {
  std::string s = base::utf8::Sanitize(name);
  // 1. trim white space
  auto trim_space = [](std::string& t) {
    std::size_t start = 0;
    while (start < t.size()) {
      std::size_t size;
      if (!base::utf8::IsSpace(base::utf8::Decode(t, start, size))) break;
      start += size;
    }
    t.erase(0, start);
    while (!t.empty()) {
      std::size_t pos = t.size() - 1;
      while (pos > 0 && (static_cast<unsigned char>(t[pos]) & 0xC0) == 0x80) --pos;
      std::size_t size;
      if (!base::utf8::IsSpace(base::utf8::Decode(t, pos, size))) break;
      t.erase(pos);
    }
  };
  trim_space(s);
  // 2. runs of other characters become one "-"
  RE2::GlobalReplace(&s, pattern, "-");
  // 3. runs of white space collapse to one blank
  std::string joined;
  bool in_word = false, pending_space = false;
  for (std::size_t pos = 0; pos < s.size();) {
    std::size_t size;
    char32_t r = base::utf8::Decode(s, pos, size);
    if (base::utf8::IsSpace(r)) {
      if (in_word) pending_space = true;
    } else {
      if (pending_space) joined += ' ';
      pending_space = false;
      in_word = true;
      joined.append(s, pos, size);
    }
    pos += size;
  }
  // 4. trim blanks, dots and hyphens
  std::size_t start = joined.find_first_not_of(" .-");
  if (start == std::string::npos) {
    joined.clear();
  } else {
    joined = joined.substr(start, joined.find_last_not_of(" .-") - start + 1);
  }
  // 5. at most 80 characters
  if (base::utf8::Count(joined) > 80) {
    joined = std::string(base::utf8::Prefix(joined, 80));
    trim_space(joined);
  }
  if (joined.empty()) joined = "untitled";
  if (IsReservedWindowsName(joined)) joined += "_";
  return joined;
}

}  // namespace

namespace detail {

Error SerializeError(const fs::path& path, const base::json::Error& cause) {
  return Error::Wrap(Error::Plain(cause.message), "platform.vault.error.serialize",
                     {{"file", BaseName(path)}});
}

Result<void> EnsureBytes(const fs::path& path, std::string_view expected, std::string_view encoded,
                         const Error& conflict) {
  auto current = safefs::ReadFile(path, safefs::kWorkspaceFileLimit);
  if (!current) return std::unexpected(current.error());
  if (RevisionOf(*current) == expected || *current == encoded) return {};
  return std::unexpected(conflict);
}

}  // namespace detail

Result<void> WriteFileAtomic(const fs::path& path, std::string_view bytes) {
  if (auto r = safefs::MakeFolders(path.parent_path(), kDirMode); !r) {
    return std::unexpected(
        Error::Wrap(r.error(), "platform.vault.error.create-folder-3", {{"file", BaseName(path)}}));
  }
  return safefs::WriteFile(path, bytes, kFileMode);
}

std::string Slugify(std::string_view name) {
  static const RE2 pattern(R"([^\p{L}\p{N} ._()-]+)");
  return SlugWith(pattern, name);
}

std::string SlugifyTemplate(std::string_view name) {
  static const RE2 pattern(R"([^\p{L}\p{N} ._(){}-]+)");
  return SlugWith(pattern, name);
}

bool IsReservedWindowsName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && (stem.front() == ' ' || stem.front() == '\t')) stem.remove_prefix(1);
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '\t')) stem.remove_suffix(1);
  std::string upper = base::utf8::ToUpper(stem);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
      upper[3] >= '1' && upper[3] <= '9') {
    return true;
  }
  return false;
}

bool IsHidden(std::string_view name) { return !name.empty() && name.front() == '.'; }

bool FileIsFree(const fs::path& path) {
  auto info = safefs::Lstat(path);
  return !info && l10n::IsNotExist(info.error());
}

FreePredicate FreeOrCurrent(const fs::path& current) {
  return [current](const fs::path& candidate) {
    return candidate == current || SameFile(candidate, current) || FileIsFree(candidate);
  };
}

Result<fs::path> UniquePath(const fs::path& folder, std::string_view base,
                            std::string_view extension, const FreePredicate& free) {
  fs::path first = folder / (std::string(base) + std::string(extension));
  if (free(first)) return first;
  for (int n = 2; n <= 9999; ++n) {
    fs::path candidate =
        folder / (std::string(base) + " " + std::to_string(n) + std::string(extension));
    if (free(candidate)) return candidate;
  }
  return std::unexpected(Error::Annotated(
      kTooManyNames, l10n::T("platform.vault.quoted", {{"name", std::string(base)}})));
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

Result<fs::path> Within(const fs::path& root, std::string_view relative) {
  std::string rel(relative);
  for (std::size_t start = 0; start <= rel.size();) {
    std::size_t end = start;
    while (end < rel.size() && !IsPathSeparator(rel[end])) ++end;
    if (std::string_view(rel).substr(start, end - start) == "..") {
      return std::unexpected(apiclient::kOutsideRoot);
    }
    start = end + 1;
  }
  std::string_view trimmed = rel;
  while (!trimmed.empty() && base::utf8::IsSpace(static_cast<unsigned char>(trimmed.front())))
    trimmed.remove_prefix(1);
  while (!trimmed.empty() && base::utf8::IsSpace(static_cast<unsigned char>(trimmed.back())))
    trimmed.remove_suffix(1);
  // Workspaces travel between systems, so "\" separates as well as "/".
  std::string anchored = "/" + std::string(trimmed);
  for (char& c : anchored) {
    if (c == '\\') c = '/';
  }
  fs::path clean_root = root.lexically_normal();
  if (clean_root.has_filename() == false && clean_root.string().size() > 1) {
    clean_root = clean_root.parent_path();
  }
  std::string tail = fs::path(anchored).lexically_normal().relative_path().string();
  fs::path result = tail.empty() ? clean_root : (clean_root / tail).lexically_normal();
  std::string root_text = clean_root.string();
  std::string result_text = result.string();
  if (result_text != root_text &&
      !(result_text.starts_with(root_text) &&
        (root_text.ends_with('/') || result_text[root_text.size()] == '/'))) {
    return std::unexpected(apiclient::kOutsideRoot);
  }
  if (auto r = safefs::Within(clean_root, result); !r) return std::unexpected(r.error());
  return result;
}

std::string RelativeTo(const fs::path& root, const fs::path& path) {
  fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
  std::string text = rel.generic_string();
  if (text == ".") return "";
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  if (b.empty()) return false;
  auto x = safefs::Stat(a);
  auto y = safefs::Stat(b);
  return x && y && x->SameFile(*y);
}

bool SameEntry(const fs::path& a, const fs::path& b) {
  if (b.empty()) return false;
  auto x = safefs::Lstat(a);
  auto y = safefs::Lstat(b);
  return x && y && x->SameFile(*y);
}

Result<void> RemoveIfPresent(const fs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(Error::Os("remove", path.string(), errno));
  }
  return {};
}

Result<void> RemoveTree(const fs::path& folder, std::string_view message) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (ec) {
    return std::unexpected(
        Error::Wrap(Error::Os("remove", folder.string(), ec.value()), std::string(message)));
  }
  return {};
}

Result<fs::path> RenameSameFile(const fs::path& old_path, const fs::path& new_path) {
  if (old_path.empty()) return old_path;
  if (old_path != new_path && SameEntry(old_path, new_path)) {
    if (std::rename(old_path.c_str(), new_path.c_str()) != 0) {
      return std::unexpected(Error::Wrap(Error::Os("rename", old_path.string(), errno),
                                         "platform.vault.error.rename",
                                         {{"file", BaseName(old_path)}}));
    }
    return new_path;
  }
  return old_path;
}

std::string RevisionOf(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(24);
  for (int i = 0; i < 12; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

void SweepStaleImports(const fs::path& folder, base::Time now,
                       const std::vector<std::string>& prefixes) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const auto& entry : it) {
    std::error_code type_ec;
    if (!entry.is_directory(type_ec) || entry.is_symlink(type_ec)) continue;
    std::string name = entry.path().filename().string();
    bool matches = false;
    for (const auto& p : prefixes) matches = matches || name.starts_with(p);
    if (!matches) continue;
    auto info = safefs::Lstat(entry.path());
    if (!info) continue;
    if (info->modified <= now - std::chrono::hours{1}) {
      std::error_code rm_ec;
      fs::remove_all(entry.path(), rm_ec);
    }
  }
}

}  // namespace dravo::vault
