#pragma once

// Finding a secret in every form an address or a form body gives it: each byte as written or
// percent-escaped (hex digits in either case), a blank also as "+". One search covers what the
// requester sends, what the HTTP client writes back and what a user typed encoded by hand. The
// text is read from its start as escapes and bytes, each escape whole (as its byte or as its
// three characters), or else as it is written: a match that would split an escape is none.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dravo::apiclient {

struct SecretSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const SecretSpan&, const SecretSpan&) = default;
};

struct SecretSearch {
  // ASCII letters compared without regard to case: host names arrive lower-cased.
  bool fold_case = false;
  // Also the part of a secret before its first "#" (when at least kMinSecretLength code points)
  // where an address ends right after it: a "#" substituted into an address starts the fragment,
  // which is never sent or stored, and leaves that part behind at the end of the path or query.
  bool address = false;
  // The same part in text that may quote an address (a body echoing it, a message): only where
  // it stands as a whole component, after "=", "/", "?" or "&" and before where an address ends,
  // so that the piece of a secret is not masked as an ordinary word.
  bool quoted = false;
};

// Where the secrets stand in `text`, in text order and without overlaps; at one place the
// longer secret wins.
std::vector<SecretSpan> FindSecrets(std::string_view text, const std::vector<std::string>& secrets,
                                    SecretSearch search = {});

// `text` with each of `spans` (in text order, within the text) replaced by kMask.
std::string ReplaceSpans(std::string_view text, const std::vector<SecretSpan>& spans);

// Bytes no request line carries as they are (blanks, controls, non-ASCII) "%XX" (upper case),
// in a path also "\"<>\\^`{|}"; everything else, "%" included, as written. How an address typed
// with a substituted value goes out.
std::string EscapeUnsendable(std::string_view text, bool path);

}  // namespace dravo::apiclient
