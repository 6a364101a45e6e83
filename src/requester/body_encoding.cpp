#include "requester/body_encoding.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>

#include "base/strings.h"
#include "domain/apiclient/query.h"

namespace dravo::requester {

namespace {

// Field names and values go into quoted header parameters: quotes, backslashes and line breaks
// are escaped so that a value cannot end its part early.
std::string QuoteName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormEncode(const FormPairs& pairs) {
  FormPairs sorted = pairs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : sorted) {
    if (!out.empty()) out += '&';
    out += apiclient::EscapeFormComponent(key) + "=" + apiclient::EscapeFormComponent(value);
  }
  return out;
}

l10n::Result<Multipart> MultipartEncode(const FormPairs& pairs) {
  std::array<unsigned char, 30> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    return std::unexpected(l10n::Error::Wrap(l10n::Error::Plain("no random source"),
                                             "requester.error.build-multipart-body"));
  }
  const std::string boundary = base::HexLower(random.data(), random.size());
  Multipart out;
  // The body grows in memory: running out of it is the one way a field or the closing
  // boundary fails to be written.
  const auto write = [](auto&& append, const char* key) -> std::optional<l10n::Error> {
    try {
      append();
      return std::nullopt;
    } catch (const std::exception& e) {
      return l10n::Error::Wrap(l10n::Error::Plain(e.what()), key);
    }
  };
  for (const auto& [name, value] : pairs) {
    auto failed = write(
        [&] {
          out.body += "--" + boundary + "\r\n";
          out.body += "Content-Disposition: form-data; name=\"" + QuoteName(name) + "\"\r\n\r\n";
          out.body += value;
          out.body += "\r\n";
        },
        "requester.error.build-multipart-body");
    if (failed) return std::unexpected(std::move(*failed));
  }
  if (auto failed = write([&] { out.body += "--" + boundary + "--\r\n"; },
                          "requester.error.finish-multipart-body")) {
    return std::unexpected(std::move(*failed));
  }
  out.content_type = "multipart/form-data; boundary=" + boundary;
  return out;
}

}  // namespace dravo::requester
