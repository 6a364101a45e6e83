#include "l10n/phrase.h"

#include "base/utf8.h"
#include "l10n/catalog.h"
#include "l10n/error.h"
#include "l10n/lang.h"
#include "l10n/phrase_args.h"

namespace dravo::l10n {
namespace {

Arg NormalizeArg(const Arg& arg) {
  const auto& v = arg.value();
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  std::string plain = arg.Plain();
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!plain.empty() && space(plain.back())) plain.pop_back();
  std::size_t start = 0;
  while (start < plain.size() && space(plain[start])) ++start;
  return plain.substr(start);
}

}  // namespace

Args NormalizeArgs(const Args& args) {
  Args out;
  for (const auto& [name, value] : args) out.emplace(name, NormalizeArg(value));
  return out;
}

Phrase Phrase::New(std::string key, const Args& args) {
  Phrase p;
  p.args_ = NormalizeArgs(args);
  p.text_ = T(key, p.args_);
  p.key_ = std::move(key);
  return p;
}

Phrase Phrase::Literal(std::string text) {
  Phrase p;
  p.text_ = std::move(text);
  return p;
}

Phrase Phrase::Restore(std::string key, const Args& args, std::string text) {
  if (key.empty()) return Literal(std::move(text));
  Phrase p;
  p.key_ = std::move(key);
  p.args_ = NormalizeArgs(args);
  p.text_ = std::move(text);
  return p;
}

bool Phrase::Known() const { return !key_.empty() && Has(key_); }

std::string Phrase::String() const { return Known() ? T(key_, ArgsIn(Current(), *this)) : text_; }

Args ArgsIn(std::string_view lang, const Phrase& phrase) {
  const Args& args = phrase.args();
  auto error = args.find("error");
  auto reason = args.find("reason");
  if (error == args.end() || reason == args.end() || !error->second.IsText() ||
      !reason->second.IsText()) {
    return args;
  }
  const auto& inner = std::get<std::string>(reason->second.value());
  if (!Has(inner)) return args;
  const auto& stored = std::get<std::string>(error->second.value());
  bool rebuilt = false;
  for (const auto& l : Languages()) rebuilt = rebuilt || In(l, inner, args) == stored;
  if (!rebuilt) return args;
  Args out = args;
  out.insert_or_assign("error", InLang(lang, inner, args));
  return out;
}

bool Phrase::Same(const Phrase& other) const {
  if (!key_.empty() && !other.key_.empty()) return key_ == other.key_ && args_ == other.args_;
  return key_ == other.key_ && text_ == other.text_;
}

Phrase PhraseOf(const Error* error) {
  if (!error) return {};
  return PhraseOf(*error);
}

Phrase PhraseOf(const Error& error) {
  if (error.IsSentinel()) return Phrase::New(error.Key(), error.GetArgs());
  if (!error.Key().empty() && !error.Cause()) {
    return Phrase::Restore(error.Key(), error.GetArgs(), error.Text());
  }
  return Phrase::Literal(error.Message());
}

std::string Sentence(std::string_view text) {
  if (auto eq = text.find(" = "); eq != std::string_view::npos && eq > 0) {
    std::string_view name = text.substr(0, eq);
    if (name.find_first_of(" \t\n") == std::string_view::npos) return std::string(text);
  }
  if (text.empty()) return {};
  std::size_t size;
  char32_t first = base::utf8::Decode(text, 0, size);
  std::string out;
  base::utf8::Append(out, base::utf8::ToUpper(first));
  out += text.substr(size);
  return out;
}

}  // namespace dravo::l10n
