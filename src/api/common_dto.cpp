#include "api/common_dto.h"

#include <date/tz.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "l10n/arg_json.h"
#include "platform/locale/locale.h"

namespace dravo::api {

namespace {

// Names that Windows reserves for devices in every folder, with or without an extension.
bool ReservedName(std::string_view element) {
  std::string stem(element.substr(0, element.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// A relative path that stays inside its base: not empty, not absolute, no climbing out.
bool IsLocal(const std::filesystem::path& relative) {
  if (relative.empty() || relative.is_absolute() || relative.has_root_name()) return false;
  int depth = 0;
  for (const auto& element : relative) {
    const std::string name = element.string();
    if (name == "..") {
      if (--depth < 0) return false;
    } else if (!name.empty() && name != ".") {
      if (ReservedName(name)) return false;
      ++depth;
    }
  }
  return true;
}

std::filesystem::path Cleaned(const std::filesystem::path& path) {
  auto normal = path.lexically_normal();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

void JsonEncode(base::json::Writer& w, const PhraseDTO& phrase) {
  w.BeginObject();
  w.Key("key");
  w.String(phrase.key);
  w.Key("args");
  w.BeginObject();
  for (const auto& [name, value] : phrase.args) {
    w.Key(name);
    base::json::Encode(w, value);
  }
  w.EndObject();
  w.Key("text");
  w.String(phrase.text);
  w.EndObject();
}

void JsonDecode(const base::json::Node& n, PhraseDTO& phrase, base::json::Decoder& d) {
  if (n.IsNull()) return;
  if (n.kind() != base::json::Node::Kind::kObject) {
    d.Mismatch(base::json::Expected::kObject, n);
    return;
  }
  if (auto key = n.Find("key")) {
    d.Push("key");
    base::json::Decode(*key, phrase.key, d);
    d.Pop();
  }
  if (auto text = n.Find("text")) {
    d.Push("text");
    base::json::Decode(*text, phrase.text, d);
    d.Pop();
  }
  if (auto args = n.Find("args"); args && !args->IsNull()) {
    if (args->kind() != base::json::Node::Kind::kObject) {
      d.Push("args");
      d.Mismatch(base::json::Expected::kObject, *args);
      d.Pop();
      return;
    }
    phrase.args.clear();
    for (std::size_t i = 0; i < args->Size(); ++i)
      phrase.args.insert_or_assign(std::string(args->KeyAt(i)),
                                   l10n::ArgFromJson(args->ValueAt(i)));
  }
}

PhraseDTO ToPhraseDTO(const l10n::Phrase& phrase) {
  if (phrase.key().empty() || !phrase.Known()) return PhraseDTO{.text = phrase.text()};
  return PhraseDTO{.key = phrase.key(), .args = phrase.args(), .text = phrase.String()};
}

std::string TimeText(base::Time t) { return base::IsZero(t) ? "" : base::FormatTime(t); }

std::string ZonedTimeText(base::Time t) {
  if (base::IsZero(t)) return "";
  const date::time_zone* zone = locale::LocalZone();
  if (zone == nullptr) return base::FormatTime(t);
  const std::chrono::seconds offset =
      zone->get_info(std::chrono::floor<std::chrono::seconds>(t)).offset;
  if (offset == std::chrono::seconds(0)) return base::FormatTime(t);
  // The wall clock of the zone is the UTC text of the shifted moment, its "Z" then replaced.
  std::string text = base::FormatTime(t + offset);
  text.pop_back();
  const auto minutes = std::chrono::abs(std::chrono::duration_cast<std::chrono::minutes>(offset));
  text += fmt::format("{}{:02}:{:02}", offset < std::chrono::seconds(0) ? '-' : '+',
                      minutes.count() / 60, minutes.count() % 60);
  return text;
}

std::string WorkspacePath(const std::filesystem::path& workspace, std::string_view path) {
  const std::filesystem::path target(path);
  std::string shown(path);
  if (!workspace.empty() && target.is_absolute() == workspace.is_absolute()) {
    auto relative = Cleaned(target).lexically_relative(Cleaned(workspace));
    if (IsLocal(relative)) shown = relative.string();
  }
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

std::vector<FileProblemDTO> AppendFileProblemDTOs(std::vector<FileProblemDTO> list,
                                                  const std::filesystem::path& workspace,
                                                  std::string_view area,
                                                  const std::vector<vault::Problem>& problems) {
  list.reserve(list.size() + problems.size());
  for (const auto& problem : problems) {
    list.push_back({.area = std::string(area),
                    .path = WorkspacePath(workspace, problem.path),
                    .message = problem.message});
  }
  return list;
}

}  // namespace dravo::api
