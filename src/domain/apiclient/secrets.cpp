/*
 * Gathers the values and names of secret variables and masks those values in text. MaskSecrets
 * makes two passes: it first decodes and masks credentials after "Basic", then hands that result
 * to FindSecrets for the plain and percent-escaped forms. SecretValues applies the length limit
 * and the longest-first order, and MaskSecrets relies on its caller for a list filtered that way.
 */
#include "domain/apiclient/secrets.h"

#include <algorithm>

#include "base/base64.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "domain/apiclient/secret_forms.h"

namespace dravo::apiclient {

namespace {

bool Base64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

bool AsciiLetterFold(char a, char b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

bool HoldsSecret(std::string_view text, const std::vector<std::string>& secrets) {
  return std::any_of(secrets.begin(), secrets.end(), [&](const std::string& secret) {
    return !secret.empty() && text.find(secret) != std::string_view::npos;
  });
}

// Credentials after the word "Basic" (any letter case) whose decoded "user:password" holds a
// secret are masked whole: their Base64 shows no secret as it stands.
std::string MaskBasicCredentials(std::string_view text, const std::vector<std::string>& secrets) {
  constexpr std::string_view kWord = "basic";
  std::string out;
  std::size_t copied = 0;
  for (std::size_t i = 0; i + kWord.size() < text.size(); ++i) {
    bool word = std::equal(kWord.begin(), kWord.end(), text.begin() + static_cast<long>(i),
                           AsciiLetterFold);
    // The scan tests each position, so the word is found in the middle of a line as well, as in
    // "Authorization: Basic ...".
    if (!word) continue;
    std::size_t start = i + kWord.size();
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    // At least one blank must follow the word, so "basically" is not taken for a scheme.
    if (start == i + kWord.size()) continue;
    std::size_t end = start;
    while (end < text.size() && Base64Char(text[end])) ++end;
    if (end == start) continue;
    auto decoded = base::Base64Decode(text.substr(start, end - start));
    if (decoded && HoldsSecret(*decoded, secrets)) {
      out.append(text.substr(copied, start - copied));
      out.append(kMask);
      copied = end;
    }
    // The loop's own increment then lands on the end of the Base64 run, which is not scanned again
    // whether it was masked or not.
    i = end - 1;
  }
  // Zero means that nothing was masked, since the end of a masked run lies past the word and a
  // blank.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

void SortLongestFirst(std::vector<std::string>& texts) {
  std::stable_sort(texts.begin(), texts.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

}  // namespace

std::vector<std::string> SecretValues(const std::vector<Variable>& variables) {
  std::vector<std::string> values;
  for (const Variable& variable : variables) {
    // The limit counts code points while the sort counts bytes: "жжж" has six bytes but only three
    // code points and is left out.
    if (!variable.secret || base::utf8::Count(variable.value) < kMinSecretLength) continue;
    if (std::find(values.begin(), values.end(), variable.value) != values.end()) continue;
    values.push_back(variable.value);
  }
  SortLongestFirst(values);
  return values;
}

std::vector<std::string> SecretNames(const std::vector<Variable>& variables) {
  std::vector<std::string> names;
  for (const Variable& variable : variables) {
    if (!variable.secret) continue;
    std::string name(base::TrimSpace(variable.key));
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  if (secrets.empty()) return std::string(text);
  // This pass goes first because a plain match inside the Base64 text could break up the run
  // before it is decoded.
  std::string out = MaskBasicCredentials(text, secrets);
  return ReplaceSpans(out, FindSecrets(out, secrets, {.quoted = true}));
}

}  // namespace dravo::apiclient
