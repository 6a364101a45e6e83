#include "l10n/message.h"

#include <fmt/format.h>

#include <cmath>

#include "base/quote.h"
#include "l10n/format.h"

namespace dravo::l10n {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool KnownForm(std::string_view f) {
  return f == "zero" || f == "one" || f == "two" || f == "few" || f == "many" || f == "other";
}

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  std::expected<Message, std::string> Run() {
    Message m;
    if (!ParseMessage(m, false)) return std::unexpected(error_);
    if (pos_ < s_.size()) {
      Fail(fmt::format("unexpected {}", base::QuoteRune(static_cast<unsigned char>(s_[pos_]))));
      return std::unexpected(error_);
    }
    return m;
  }

 private:
  bool Fail(std::string what) {
    error_ = fmt::format("position {}: {}", pos_, what);
    return false;
  }
  void SkipSpace() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
  }
  std::string_view Name() {
    std::size_t start = pos_;
    while (pos_ < s_.size() && IsNameChar(s_[pos_])) ++pos_;
    return s_.substr(start, pos_ - start);
  }
  static void AddText(Message& m, std::string_view text) {
    if (!m.parts.empty() && m.parts.back().kind == Message::Part::Kind::kText) {
      m.parts.back().text += text;
    } else {
      m.parts.push_back({Message::Part::Kind::kText, std::string(text), {}});
    }
  }

  // Reads up to the end of the text, or up to a "}" inside a form (not consumed).
  bool ParseMessage(Message& m, bool in_form) {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '{') {
        if (!ParseArgument(m)) return false;
      } else if (c == '}') {
        if (!in_form) return Fail("unmatched }");
        return true;
      } else if (c == '#' && in_form) {
        m.parts.push_back({Message::Part::Kind::kNumber, {}, {}});
        ++pos_;
      } else if (c == '\'') {
        ParseApostrophe(m, in_form);
      } else {
        std::size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != '{' && s_[pos_] != '}' && s_[pos_] != '\'' &&
               !(in_form && s_[pos_] == '#')) {
          ++pos_;
        }
        AddText(m, s_.substr(start, pos_ - start));
      }
    }
    if (in_form) return Fail("unclosed {");
    return true;
  }

  void ParseApostrophe(Message& m, bool in_form) {
    char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
    if (next == '\'') {
      AddText(m, "'");
      pos_ += 2;
      return;
    }
    if (next == '{' || next == '}' || (in_form && next == '#')) {
      ++pos_;
      std::string quoted;
      while (pos_ < s_.size()) {
        if (s_[pos_] == '\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
            quoted += '\'';
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        quoted += s_[pos_++];
      }
      AddText(m, quoted);
      return;
    }
    AddText(m, "'");
    ++pos_;
  }

  bool ParseArgument(Message& m) {
    ++pos_;  // "{"
    SkipSpace();
    std::string_view name = Name();
    if (name.empty()) return Fail("argument name expected");
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      m.parts.push_back({Message::Part::Kind::kArgument, std::string(name), {}});
      return true;
    }
    if (pos_ >= s_.size() || s_[pos_] != ',') {
      return Fail(fmt::format("expected }} or , after argument name {}", base::Quote(name)));
    }
    ++pos_;
    SkipSpace();
    std::string_view type = Name();
    if (type != "plural")
      return Fail(fmt::format("unsupported argument type {}", base::Quote(type)));
    SkipSpace();
    if (pos_ >= s_.size() || s_[pos_] != ',') return Fail("expected , after plural");
    ++pos_;
    Message::Part block{Message::Part::Kind::kPlural, std::string(name), {}};
    while (true) {
      SkipSpace();
      if (pos_ >= s_.size()) return Fail("unclosed {");
      if (s_[pos_] == '}') {
        ++pos_;
        break;
      }
      std::string_view form = Name();
      if (!KnownForm(form)) return Fail(fmt::format("unknown plural form {}", base::Quote(form)));
      if (block.forms.contains(form)) {
        return Fail(fmt::format("repeated plural form {}", base::Quote(form)));
      }
      SkipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '{') {
        return Fail(fmt::format("expected {{ after {}", base::Quote(form)));
      }
      ++pos_;
      Message nested;
      if (!ParseMessage(nested, true)) return false;
      if (pos_ >= s_.size() || s_[pos_] != '}') {
        return Fail(fmt::format("unclosed form {}", base::Quote(form)));
      }
      ++pos_;
      block.forms.emplace(std::string(form), std::move(nested));
    }
    if (!block.forms.contains("other")) {
      return Fail(fmt::format("plural {} has no other form", base::Quote(name)));
    }
    m.parts.push_back(std::move(block));
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

void Write(std::string& out, const Message& m, std::string_view lang, const Args& args,
           const Arg* number) {
  for (const auto& part : m.parts) {
    switch (part.kind) {
      case Message::Part::Kind::kText:
        out += part.text;
        break;
      case Message::Part::Kind::kArgument:
        if (auto it = args.find(part.text); it != args.end()) {
          out += FormatNumber(lang, it->second);
        } else {
          out += '{';
          out += part.text;
          out += '}';
        }
        break;
      case Message::Part::Kind::kNumber:
        if (number) out += FormatNumber(lang, *number);
        break;
      case Message::Part::Kind::kPlural: {
        auto it = args.find(part.text);
        if (it == args.end()) {
          out += '{';
          out += part.text;
          out += '}';
          break;
        }
        auto form = part.forms.find(PluralCategory(lang, it->second));
        if (form == part.forms.end()) form = part.forms.find("other");
        Write(out, form->second, lang, args, &it->second);
        break;
      }
    }
  }
}

}  // namespace

std::expected<Message, std::string> Parse(std::string_view text) { return Parser(text).Run(); }

std::string_view PluralCategory(std::string_view lang, const Arg& value) {
  const auto& v = value.value();
  double n;
  if (auto* i = std::get_if<std::int64_t>(&v)) {
    n = std::fabs(static_cast<double>(*i));
  } else if (auto* u = std::get_if<std::uint64_t>(&v)) {
    n = static_cast<double>(*u);
  } else if (auto* d = std::get_if<double>(&v)) {
    n = std::fabs(*d);
  } else {
    return "other";
  }
  if (!std::isfinite(n) || n != std::trunc(n)) return "other";
  if (lang == "en") return n == 1 ? "one" : "other";
  if (lang == "ru") {
    double b = std::fmod(n, 100), c = std::fmod(b, 10);
    if (c == 1 && b != 11) return "one";
    if (c >= 2 && c <= 4 && !(b >= 12 && b <= 14)) return "few";
    return "many";
  }
  return "other";
}

std::string Render(const Message& message, std::string_view lang, const Args& args) {
  std::string out;
  Write(out, message, lang, args, nullptr);
  return out;
}

}  // namespace dravo::l10n
