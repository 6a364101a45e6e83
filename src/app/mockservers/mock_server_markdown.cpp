#include "app/mockservers/mock_server_markdown.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/mocks/mock_bodies.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/traffic/status.h"
#include "l10n/lang.h"

namespace dravo::app {
namespace {

constexpr std::size_t kLargestInlineBody = 4096;
constexpr std::string_view kKey = "core.mock-server-markdown.";

std::string Text(std::string_view name, const l10n::Args& args = {}) {
  return l10n::T(std::string(kKey) + std::string(name), args);
}

// One line of running text: white space folded to single blanks, markup characters escaped.
std::string InlineText(std::string_view text) {
  static constexpr std::string_view kEscaped = "\\`*_[]<>|~&#";
  std::string out;
  bool blank = false;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t size = 0;
    char32_t rune = base::utf8::Decode(text, pos, size);
    if (size == 0) size = 1;
    if (base::utf8::IsSpace(rune)) {
      blank = !out.empty();
    } else {
      if (blank) out += ' ';
      blank = false;
      if (size == 1 && kEscaped.find(text[pos]) != std::string_view::npos) out += '\\';
      out.append(text, pos, size);
    }
    pos += size;
  }
  return out;
}

// A line that can start neither a list, nor a heading underline, nor a numbered list.
std::string BlockLine(std::string_view line) {
  std::string out = InlineText(line);
  if (out.empty()) return out;
  if (out[0] == '-' || out[0] == '+' || out[0] == '=') return "\\" + out;
  std::size_t digits = 0;
  while (digits < out.size() && digits < 10 && out[digits] >= '0' && out[digits] <= '9') ++digits;
  if (digits >= 1 && digits <= 9 && digits < out.size() &&
      (out[digits] == '.' || out[digits] == ')')) {
    out.insert(digits, "\\");
  }
  return out;
}

// Paragraphs of the text with hard line breaks inside them, or the placeholder in italics.
void WriteText(std::string& out, std::string_view text, std::string_view placeholder) {
  std::string_view trimmed = base::TrimSpace(text);
  if (trimmed.empty()) {
    out += "*" + std::string(placeholder) + "*\n\n";
    return;
  }
  std::string unified;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == '\r' && i + 1 < trimmed.size() && trimmed[i + 1] == '\n') continue;
    unified += trimmed[i];
  }
  std::vector<std::string> paragraphs;
  std::string current;
  std::size_t start = 0;
  while (start <= unified.size()) {
    std::size_t end = std::min(unified.find('\n', start), unified.size());
    std::string line = BlockLine(std::string_view(unified).substr(start, end - start));
    if (line.empty()) {
      if (!current.empty()) paragraphs.push_back(std::move(current));
      current.clear();
    } else {
      if (!current.empty()) current += "\\\n";
      current += line;
    }
    start = end + 1;
  }
  if (!current.empty()) paragraphs.push_back(std::move(current));
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) out += "\n\n";
    out += paragraphs[i];
  }
  out += "\n\n";
}

std::string FolderTitle(std::string_view folder) {
  if (folder.empty()) return Text("no-folder");
  std::string inline_text = InlineText(folder);
  std::string out;
  for (char c : inline_text) {
    if (c == '/') {
      out += " / ";
    } else {
      out += c;
    }
  }
  return out;
}

std::string EndpointTitle(const mocks::Endpoint& endpoint) {
  std::string method = endpoint.match.method.empty() ? "ANY" : endpoint.match.method;
  return InlineText(method) + " " + InlineText(endpoint.match.path);
}

std::string ContentsLine(const mocks::Endpoint& endpoint) {
  std::string line = EndpointTitle(endpoint);
  if (std::string name = InlineText(endpoint.name); !name.empty()) line += " — " + name;
  return line;
}

std::string StatusLine(int code) {
  std::string_view phrase = traffic::RegisteredReasonPhrase(code);
  std::string line = std::to_string(code);
  if (!phrase.empty()) line += " " + std::string(phrase);
  return line;
}

std::string BodyLanguage(std::string_view content_type) {
  std::string lower = base::utf8::ToLower(content_type);
  for (std::string_view word : {"json", "xml", "html", "javascript", "css", "csv", "yaml"}) {
    if (lower.find(word) != std::string::npos) return std::string(word);
  }
  return "";
}

std::string CodeFence(std::string_view text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<std::size_t>(longest + 1, 3), '`');
}

std::string FirstContentType(const std::vector<mocks::Header>& headers) {
  for (const auto& header : headers) {
    if (base::utf8::EqualFold(header.name, "Content-Type") && !header.value.empty()) {
      return header.value;
    }
  }
  return "";
}

void WriteHeaders(std::string& out, const std::vector<mocks::Header>& headers) {
  if (headers.empty()) {
    out += Text("headers.none") + "\n\n";
    return;
  }
  out += Text("headers.title") + "\n\n| " + Text("headers.name") + " | " + Text("headers.value") +
         " |\n| --- | --- |\n";
  auto cell = [](std::string_view text) {
    std::string escaped = InlineText(text);
    return escaped.empty() ? std::string("—") : escaped;
  };
  for (const auto& header : headers) {
    out += "| " + cell(header.name) + " | " + cell(header.value) + " |\n";
  }
  out += "\n";
}

void WriteBody(std::string& out, const std::string& path, std::string_view content_type,
               const BodyDescriber& describe) {
  if (path.empty()) {
    out += Text("body.none") + "\n\n";
    return;
  }
  auto [info, available] = describe(path);
  if (!available) {
    out += Text("body.unavailable", {{"file", InlineText(info.name)}}) + "\n\n";
    return;
  }
  std::string type = content_type.empty() ? info.content_type : std::string(content_type);
  if (!info.textual || info.text.empty() || base::utf8::ToLower(type).starts_with("image/")) {
    out +=
        Text("body.file", {{"file", InlineText(info.name)}, {"size", FormatBodySize(info.size)}}) +
        "\n\n";
    return;
  }
  std::string_view text = info.text;
  std::size_t cut = text.size();
  if (cut > kLargestInlineBody) {
    cut = kLargestInlineBody;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string_view shown = text.substr(0, cut);
  std::string fence = CodeFence(shown);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
  out += Text("body.example") + "\n\n";
  out += fence + BodyLanguage(type) + "\n" + std::string(shown) + "\n" + fence + "\n\n";
  if (text.size() > kLargestInlineBody) {
    out += "*" +
           Text("body.truncated",
                {{"shown", FormatBodySize(static_cast<std::int64_t>(kLargestInlineBody))},
                 {"total", FormatBodySize(static_cast<std::int64_t>(text.size()))}}) +
           "*\n\n";
  }
}

void WriteEndpoint(std::string& out, const mocks::Endpoint& endpoint, bool disabled,
                   const BodyDescriber& describe) {
  out += "### " + EndpointTitle(endpoint) + "\n\n";
  if (std::string name = InlineText(endpoint.name); !name.empty()) out += "**" + name + "**\n\n";
  if (disabled) out += "*" + Text("disabled", {{"folder", FolderTitle(endpoint.folder)}}) + "*\n\n";
  WriteText(out, endpoint.description, Text("no-description"));
  out += Text("status", {{"status", StatusLine(endpoint.response.status)}}) + "\n\n";
  auto headers = mockbodies::ResponseHeaders(endpoint.response);
  WriteHeaders(out, headers);
  WriteBody(out, endpoint.response.body_file, FirstContentType(headers), describe);
}

void SortEndpoints(std::vector<mocks::Endpoint>& endpoints) {
  std::stable_sort(endpoints.begin(), endpoints.end(),
                   [](const mocks::Endpoint& a, const mocks::Endpoint& b) {
                     return std::tie(a.folder, a.match.path, a.match.method, a.name) <
                            std::tie(b.folder, b.match.path, b.match.method, b.name);
                   });
}

}  // namespace

std::string FormatBodySize(std::int64_t bytes) {
  if (bytes < 1024) return Text("unit.byte", {{"size", bytes}});
  static constexpr std::string_view kUnits[] = {"unit.byte", "unit.kilobyte", "unit.megabyte",
                                                "unit.gigabyte"};
  double value = static_cast<double>(bytes);
  int unit = 0;
  while (std::round(value) >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  std::string number = l10n::Decimal("", value < 9.95 ? 1 : 0, value);
  return Text(kUnits[unit], {{"size", number}});
}

std::string MockServerMarkdown(const BodyDescriber& describe, const mocks::Server& server) {
  std::string out;
  out += "# " + InlineText(server.name) + "\n\n";
  WriteText(out, server.description, Text("no-server-description"));
  out += Text("generated") + "\n\n";
  out += "## " + Text("base-url.title") + "\n\n";
  out += "`http://localhost:" + std::to_string(server.port) + "`\n\n";
  out += Text("base-url.text") + "\n\n";
  if (server.endpoints.empty()) {
    out += Text("no-endpoints") + "\n";
    return out;
  }

  std::vector<mocks::Endpoint> enabled, disabled;
  for (const auto& endpoint : server.endpoints) {
    (endpoint.enabled ? enabled : disabled).push_back(endpoint);
  }
  SortEndpoints(enabled);
  SortEndpoints(disabled);
  std::vector<std::pair<std::string, std::vector<const mocks::Endpoint*>>> groups;
  for (const auto& endpoint : enabled) {
    if (groups.empty() || groups.back().first != endpoint.folder) {
      groups.push_back({endpoint.folder, {}});
    }
    groups.back().second.push_back(&endpoint);
  }

  out += "## " + Text("contents") + "\n\n";
  for (const auto& [folder, endpoints] : groups) {
    out += "- " + FolderTitle(folder) + "\n";
    for (const auto* endpoint : endpoints) out += "  - " + ContentsLine(*endpoint) + "\n";
  }
  if (!disabled.empty()) {
    out += "- " + Text("alternatives.title") + "\n";
    for (const auto& endpoint : disabled) out += "  - " + ContentsLine(endpoint) + "\n";
  }
  out += "\n";

  for (const auto& [folder, endpoints] : groups) {
    out += "## " + FolderTitle(folder) + "\n\n";
    for (const auto* endpoint : endpoints) WriteEndpoint(out, *endpoint, false, describe);
  }
  if (!disabled.empty()) {
    out += "## " + Text("alternatives.title") + "\n\n";
    out += Text("alternatives.text") + "\n\n";
    for (const auto& endpoint : disabled) WriteEndpoint(out, endpoint, true, describe);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out += "\n";
  return out;
}

}  // namespace dravo::app
