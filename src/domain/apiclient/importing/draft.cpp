#include "domain/apiclient/importing/draft.h"

#include <algorithm>

#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/importing/errors.h"
#include "l10n/lang.h"

namespace dravo::importing {

namespace {

using apiclient::kMaxNameLength;

std::string InvalidRequestLabel(const apiclient::Request& request) {
  std::string name(base::TrimSpace(request.name));
  std::string method = base::utf8::ToUpper(base::TrimSpace(request.method));
  if (method.empty()) return name;
  if (base::utf8::ToUpper(name).starts_with(method + " ")) return name;
  return std::string(base::TrimSpace(method + " " + name));
}

Folder Filter(const Folder& folder, Warnings& warnings) {
  Folder out;
  out.name = folder.name;
  for (const auto& request : folder.requests) {
    if (apiclient::Validate(apiclient::Normalize(request))) {
      out.requests.push_back(request);
    } else {
      warnings.Add(kWarnInvalidRequest, InvalidRequestLabel(request));
    }
  }
  for (const auto& sub : folder.folders) out.folders.push_back(Filter(sub, warnings));
  return out;
}

void CountInto(const Folder& folder, FolderCount& count) {
  count.requests += folder.requests.size();
  for (const auto& sub : folder.folders) {
    ++count.folders;
    CountInto(sub, count);
  }
}

}  // namespace

void Warnings::Add(std::string_view code, std::string_view item) {
  auto it =
      std::find_if(list_.begin(), list_.end(), [&](const Warning& w) { return w.code == code; });
  if (it == list_.end()) {
    list_.push_back({std::string(code), 0, {}});
    it = list_.end() - 1;
  }
  ++it->count;
  if (item.empty() || it->items.size() >= kMaxWarningItems) return;
  if (std::find(it->items.begin(), it->items.end(), item) != it->items.end()) return;
  it->items.emplace_back(item);
}

FolderCount Count(const Folder& folder) {
  FolderCount count;
  CountInto(folder, count);
  return count;
}

Draft WithoutInvalid(const Draft& draft) {
  Warnings warnings(draft.warnings);
  Draft out;
  out.format = draft.format;
  out.version = draft.version;
  out.variables = draft.variables;
  out.root = Filter(draft.root, warnings);
  out.warnings = warnings.list();
  return out;
}

l10n::Result<void> Check(const Draft& draft) {
  std::size_t requests = Count(draft.root).requests;
  if (requests == 0) return std::unexpected(kNoRequests);
  if (requests > kMaxRequests) return std::unexpected(TooManyRequests(requests));
  return {};
}

l10n::Error TooManyRequests(std::size_t count) {
  return Detailed(kTooManyRequests, "domain.importing.error.too-many-requests-detail",
                  {{"count", count}, {"max", kMaxRequests}});
}

std::string TruncateName(std::string_view name) {
  if (base::utf8::Count(name) <= static_cast<std::size_t>(kMaxNameLength)) return std::string(name);
  std::string out(base::TrimSpace(base::utf8::Prefix(name, kMaxNameLength - 1)));
  out += "\u2026";
  return out;
}

std::string CollapseSpace(std::string_view text) {
  std::string collapsed;
  std::size_t start = std::string_view::npos;
  auto flush = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    if (!collapsed.empty()) collapsed += ' ';
    collapsed.append(text.substr(start, end - start));
    start = std::string_view::npos;
  };
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(text, pos, size);
    if (base::utf8::IsSpace(rune)) {
      flush(pos);
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += size;
  }
  flush(text.size());
  return collapsed;
}

std::string Name(std::string_view text) {
  std::string collapsed = CollapseSpace(text);
  if (collapsed.empty()) return l10n::T("domain.importing.default-name");
  return TruncateName(collapsed);
}

}  // namespace dravo::importing
