/*
 * Moves large request and response bodies out of an exchange and into body files. SpillBodies asks
 * Spillable about each body, then copies the exchange and lets Spill write the qualifying bodies
 * and swap them for file names in that copy, so the caller's exchange stays as it was. Names of
 * finished files gather in `written`, through which the caller can find them again if its own save
 * fails.
 */
#include "platform/storage/sqlite/exchange_spill.h"

#include "base/strings.h"
#include "base/utf8.h"
#include "platform/capture/body.h"

namespace dravo::sqlite {
namespace {

bool Spillable(const traffic::Body& body, const traffic::Header& headers, bool truncated) {
  if (body.storage != traffic::kStorageInline || !body.ref.empty() || truncated) return false;
  // The limit itself stays inline: 32768 bytes stay, 32769 may leave.
  if (body.inline_bytes.size() <= kSpillAbove || body.IsTextual()) return false;
  // Whole and as sent: decoding changed nothing.
  if (body.size != static_cast<std::int64_t>(body.inline_bytes.size())) return false;
  const std::string coding(base::TrimSpace(headers.Get("Content-Encoding")));
  return coding.empty() || base::utf8::EqualFold(coding, "identity");
}

void Spill(const bodyfiles::Store& bodies, const traffic::ID& id, std::string_view part,
           traffic::Body& body, std::vector<std::string>& written) {
  std::string name = capture::FileName(id, part);
  auto writer = bodies.Create(name);
  if (!writer) return;
  // Close can fail as Write can, so the body changes over only after both succeed. Until then it
  // still holds its bytes, and a partial file is removed.
  if (!writer->Write(body.inline_bytes) || !writer->Close()) {
    bodies.Remove(name);
    return;
  }
  body.storage = traffic::kStorageFile;
  body.ref = name;
  body.inline_bytes.clear();
  written.push_back(std::move(name));
}

}  // namespace

std::optional<traffic::Exchange> SpillBodies(const bodyfiles::Store& bodies,
                                             const traffic::Exchange& e,
                                             std::vector<std::string>& written) {
  // The API client's requester already keeps what it holds inline (up to 5 MiB) and puts only
  // more in a body file; its capture rules and history read what it kept.
  if (e.origin == traffic::kOriginClient) return std::nullopt;
  const bool request = Spillable(e.request.body, e.request.headers, e.request.truncated);
  const bool response =
      e.response && Spillable(e.response->body, e.response->headers, e.response->truncated);
  if (!request && !response) return std::nullopt;
  traffic::Exchange out = e;
  std::size_t before = written.size();
  if (request) Spill(bodies, out.id, "request", out.request.body, written);
  if (response) Spill(bodies, out.id, "response", out.response->body, written);
  // `written` may already hold names from earlier exchanges, so growth, not emptiness, shows that
  // a body moved.
  if (written.size() == before) return std::nullopt;
  return out;
}

}  // namespace dravo::sqlite
