#include "proxy/guard/setup_site.h"

#include <mutex>
#include <optional>

#include "base/html.h"
#include "base/utf8.h"
#include "l10n/lang.h"
#include "platform/network/system.h"

namespace dravo::guard {

namespace {

// The page: self-contained, no scripts and nothing from outside. Every "{{name}}" is replaced by
// an escaped text: "Fingerprint" or "Text." and a key of SetupText.
constexpr std::string_view kPage = R"html(<!DOCTYPE html>
<html lang="{{Text.lang}}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta name="color-scheme" content="light dark">
<title>{{Text.title}}</title>
<style>
:root { color-scheme: light dark; --bg: #ffffff; --fg: #1f2328; --muted: #59636e;
  --accent: #1f6feb; --on-accent: #ffffff; --code: #eff2f5; }
@media (prefers-color-scheme: dark) {
  :root { --bg: #0d1117; --fg: #e6edf3; --muted: #9198a1; --accent: #4493f8;
    --on-accent: #ffffff; --code: #21262d; }
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--bg); color: var(--fg);
  font: 16px/1.55 -apple-system, system-ui, "Segoe UI", Roboto, sans-serif; }
main { max-width: 640px; margin: 0 auto; padding: 28px 18px 48px; }
h1 { font-size: 1.6em; line-height: 1.25; margin: 0 0 12px; }
h2 { font-size: 1.2em; margin: 32px 0 8px; }
.buttons { display: flex; flex-wrap: wrap; gap: 12px; margin: 22px 0 8px; }
.button { display: inline-block; padding: 12px 22px; border-radius: 10px; font-weight: 600;
  text-decoration: none; background: var(--accent); color: var(--on-accent);
  border: 2px solid var(--accent); }
.button.secondary { background: transparent; color: var(--accent); }
ol { padding-left: 1.4em; margin: 0; }
li { margin: 6px 0; }
code { background: var(--code); border-radius: 4px; padding: 1px 5px; font-size: 0.92em; }
.note { color: var(--muted); }
.fingerprint { margin-top: 36px; color: var(--muted); font-size: 0.9em; }
.fingerprint code { display: block; margin-top: 4px; word-break: break-all; }
</style>
</head>
<body>
<main>
<h1>{{Text.heading}}</h1>
<p>{{Text.lead}}</p>
<div class="buttons">
<a class="button" href="/varnholt-ca.crt">{{Text.download}}</a>
<a class="button secondary" href="/varnholt-ca.pem">{{Text.pem}}</a>
</div>
<section>
<h2>{{Text.ios.title}}</h2>
<ol>
<li>{{Text.ios.step1}}</li>
<li>{{Text.ios.step2}}</li>
<li>{{Text.ios.step3}}</li>
</ol>
</section>
<section>
<h2>Android</h2>
<ol>
<li>{{Text.android.step1}}</li>
<li>{{Text.android.step2}}</li>
</ol>
<p class="note">{{Text.android.note.before}}<code>network_security_config</code>{{Text.android.note.middle}}<code>&lt;certificates src="user" /&gt;</code>.</p>
</section>
<section>
<h2>{{Text.done.title}}</h2>
<p>{{Text.done.text}}</p>
</section>
<p class="fingerprint">{{Text.fingerprint}} <code>{{Fingerprint}}</code></p>
</main>
</body>
</html>
)html";

constexpr std::string_view kTextKeys[] = {
    "lang",
    "title",
    "heading",
    "lead",
    "download",
    "pem",
    "ios.title",
    "ios.step1",
    "ios.step2",
    "ios.step3",
    "android.step1",
    "android.step2",
    "android.note.before",
    "android.note.middle",
    "done.title",
    "done.text",
    "fingerprint",
};

// The page split once into literal text and placeholders.
struct Template {
  struct Piece {
    bool placeholder;
    std::string text;
  };
  std::vector<Piece> pieces;
  std::optional<std::string> error;

  static Template Parse(std::string_view source) {
    Template t;
    for (std::size_t pos = 0; pos < source.size();) {
      auto open = source.find("{{", pos);
      if (open == std::string_view::npos) {
        t.pieces.push_back({false, std::string(source.substr(pos))});
        break;
      }
      auto close = source.find("}}", open);
      if (close == std::string_view::npos) {
        t.error = "unclosed placeholder";
        break;
      }
      t.pieces.push_back({false, std::string(source.substr(pos, open - pos))});
      t.pieces.push_back({true, std::string(source.substr(open + 2, close - open - 2))});
      pos = close + 2;
    }
    return t;
  }

  l10n::Result<std::string> Render(const std::map<std::string, std::string>& data) const {
    if (error) return std::unexpected(l10n::Error::Plain(*error));
    std::string out;
    for (const auto& piece : pieces) {
      if (!piece.placeholder) {
        out += piece.text;
        continue;
      }
      auto found = data.find(piece.text);
      if (found == data.end()) {
        return std::unexpected(l10n::Error::Plain("no value for " + piece.text));
      }
      base::AppendEscapedHtml(out, base::utf8::Sanitize(found->second));
    }
    return out;
  }
};

const Template& PageTemplate() {
  static const Template kTemplate = Template::Parse(kPage);
  return kTemplate;
}

// A plain-text answer of the proxy's own: the message and a line feed.
Response PlainText(int status, std::string_view message) {
  return Response{
      status,
      {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
      std::string(message) + "\n"};
}

}  // namespace

bool IsSetupHost(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  return base::utf8::EqualFold(host, kSetupHost);
}

std::string Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (base::utf8::EqualFold(key, name)) return value;
  }
  return {};
}

std::map<std::string, std::string> SetupText(std::string_view computer_name,
                                             std::string_view common_name) {
  std::map<std::string, std::string> texts;
  for (std::string_view key : kTextKeys) {
    l10n::Args args;
    if (key == "lead") args = {{"host", computer_name}};
    if (key == "ios.step3") args = {{"commonName", common_name}};
    texts[std::string(key)] = l10n::T("proxy.setup." + std::string(key), args);
  }
  return texts;
}

SetupSite::SetupSite(HostNameSource host_name) : host_name_(std::move(host_name)) {
  if (!host_name_) host_name_ = network::HostName;
}

std::string SetupSite::ComputerName() const {
  auto name = host_name_();
  if (!name || name->empty()) return l10n::T("proxy.setup.this-computer");
  std::string shown = std::move(*name);
  if (shown.ends_with(".local")) shown.resize(shown.size() - 6);
  return shown;
}

Response SetupSite::Page(const certs::Certificate& root) const {
  std::map<std::string, std::string> data;
  data["Fingerprint"] = certs::Fingerprint(root);
  for (auto& [key, text] : SetupText(ComputerName(), root.CommonName())) {
    data["Text." + key] = std::move(text);
  }
  auto page = PageTemplate().Render(data);
  if (!page) return PlainText(500, l10n::T("proxy.setup.error.render"));
  return Response{200, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(*page)};
}

Response SetupSite::Serve(std::string_view path, const certs::Certificate* root) const {
  if (root == nullptr || !root->valid()) {
    return PlainText(503, l10n::T("proxy.setup.error.no-certificate"));
  }
  Response response;
  if (path == "/" || path == "/cert") {
    response = Page(*root);
  } else if (path == "/varnholt-ca.crt") {
    response = Response{200,
                        {{"Content-Type", "application/x-x509-ca-cert"},
                         {"Content-Disposition", "attachment; filename=\"varnholt-ca.crt\""}},
                        root->Der()};
  } else if (path == "/varnholt-ca.pem") {
    response = Response{200,
                        {{"Content-Type", "application/x-pem-file"},
                         {"Content-Disposition", "attachment; filename=\"varnholt-ca.pem\""}},
                        root->Pem()};
  } else {
    response = PlainText(404, l10n::T("proxy.setup.error.not-found"));
  }
  response.headers.insert(response.headers.begin(), {"Cache-Control", "no-store"});
  return response;
}

}  // namespace dravo::guard
