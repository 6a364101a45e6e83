/*
 * Holds the untyped half of the method table: Call finds an entry by service and name and runs its
 * handler, which uses the helpers here to parse the argument text and to name what failed. The
 * helpers wrap the JSON codec's plain messages in keyed errors, so a bad argument and a bad result
 * read differently.
 */
#include "api/methods.h"

namespace dravo::api {

namespace {
const l10n::Error kUnknownMethod = l10n::Error::Sentinel("api.error.unknown-method");
}

namespace detail {

l10n::Result<base::json::Document> ParseArguments(std::string_view args, std::size_t expected) {
  // Empty text is not valid JSON, so it is replaced by an empty list before parsing.
  if (args.empty()) args = "[]";
  auto document = base::json::Document::Parse(args);
  if (!document)
    return std::unexpected(
        l10n::Error::Wrap(l10n::Error::Plain(document.error().message), "api.error.arguments"));
  const auto root = document->Root();
  if (root.kind() != base::json::Node::Kind::kArray)
    return std::unexpected(l10n::Error::New("api.error.arguments-not-list"));
  // Only a surplus is refused. For a method with two arguments, [1] passes, while [1,2,3] fails
  // with expected 2 and got 3.
  if (root.Size() > expected)
    return std::unexpected(l10n::Error::New("api.error.too-many-arguments",
                                            {{"expected", static_cast<std::int64_t>(expected)},
                                             {"got", static_cast<std::int64_t>(root.Size())}}));
  return std::move(*document);
}

l10n::Error EncodeError(const base::json::Error& cause) {
  return l10n::Error::Wrap(l10n::Error::Plain(cause.message), "api.error.encode-result");
}

// Positions in messages count from 1, so index 0 is reported as position 1.
l10n::Error ArgumentError(std::size_t index, const base::json::Error& cause) {
  return l10n::Error::Wrap(l10n::Error::Plain(cause.message), "api.error.argument",
                           {{"position", static_cast<std::int64_t>(index + 1)}});
}

}  // namespace detail

// Scans in the order of adding and returns the first match, so a second entry under the same names
// is never reached. The pointer leads into the vector and may dangle after a later Add.
const Method* Methods::Find(std::string_view service, std::string_view name) const {
  for (const auto& method : methods_)
    if (method.service == service && method.name == name) return &method;
  return nullptr;
}

l10n::Result<std::string> Methods::Call(std::string_view service, std::string_view name,
                                        std::string_view args, const base::Context& ctx) const {
  const Method* method = Find(service, name);
  if (!method)
    return std::unexpected(
        l10n::Error::Wrap(kUnknownMethod, "api.error.no-method",
                          {{"method", std::string(service) + "." + std::string(name)}}));
  return method->handler(ctx, args);
}

}  // namespace dravo::api
