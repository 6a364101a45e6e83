#pragma once

#include <string>
#include <string_view>

#include "l10n/args.h"

namespace dravo::l10n {

class Error;

// A text shown later, possibly in another language: its key and normalised arguments beside the
// text rendered when it was made. A phrase without a key is literal.
class Phrase {
 public:
  Phrase() = default;
  static Phrase New(std::string key, const Args& args = {});
  static Phrase Literal(std::string text);
  // Rebuilds a phrase read back from storage.
  static Phrase Restore(std::string key, const Args& args, std::string text);

  const std::string& key() const { return key_; }
  const Args& args() const { return args_; }
  const std::string& text() const { return text_; }

  bool Known() const;
  // Re-rendered in the current language when known, else the stored text.
  std::string String() const;
  bool IsZero() const { return key_.empty() && text_.empty(); }
  bool Same(const Phrase& other) const;

 private:
  std::string key_;
  Args args_;
  std::string text_;
};

// Numbers become 64-bit floating values, everything else its text.
Args NormalizeArgs(const Args& args);

Phrase PhraseOf(const Error* error);
Phrase PhraseOf(const Error& error);

// The text with its first character in upper case, unless it begins with "name = value".
std::string Sentence(std::string_view text);

}  // namespace dravo::l10n
