#include "app/client/body_file_masking.h"

#include <algorithm>

#include "app/client/body_coding.h"
#include "app/client/secret_masking.h"
#include "app/traffic/bodies.h"
#include "domain/apiclient/environment.h"
#include "platform/storage/bodyfiles/store.h"

namespace dravo::app {
namespace {

struct Match {
  std::size_t at = std::string::npos;
  std::size_t size = 0;
};

// The earliest occurrence at or after `from`; at one position the longer needle wins. Once one
// is known, the others are searched only where they could still start no later.
Match EarliestNeedle(std::string_view window, std::size_t from,
                     const std::vector<std::string_view>& needles) {
  Match best;
  for (const auto needle : needles) {
    std::string_view area = window.substr(from);
    if (best.at != std::string::npos) {
      area = area.substr(0, std::min(area.size(), best.at - from + needle.size()));
    }
    const std::size_t found = area.find(needle);
    if (found == std::string_view::npos) continue;
    const std::size_t at = from + found;
    if (at < best.at || (at == best.at && needle.size() > best.size)) best = {at, needle.size()};
  }
  return best;
}

l10n::Result<std::unique_ptr<BodyStream>> OpenDecoded(const bodyfiles::Store& bodies,
                                                      std::string_view ref,
                                                      std::string_view coding) {
  BodySource source;
  source.ref = std::string(ref);
  source.encoding = std::string(coding);
  return OpenBody(bodies, source);
}

void MaskOneLogged(const bodyfiles::Store& bodies, const logging::Logger& logger,
                   const std::string& ref, std::string_view coding,
                   const std::vector<std::string>& needles) {
  auto masked = MaskBodyFile(bodies, ref, coding, needles);
  if (masked || masked.error().Is(bodyfiles::kNotFound)) return;
  logger.Warn("mask secrets in body file", {{"ref", ref}, {"error", masked.error()}});
}

}  // namespace

l10n::Result<bool> MaskStream(capture::Reader& in,
                              const std::function<l10n::Result<void>(std::string_view)>& write,
                              const std::vector<std::string>& needles) {
  std::vector<std::string_view> kept;
  std::size_t longest = 0;
  for (const auto& needle : needles) {
    if (needle.empty()) continue;
    kept.emplace_back(needle);
    longest = std::max(longest, needle.size());
  }
  const std::size_t hold = longest == 0 ? 0 : longest - 1;
  std::string window;
  std::string chunk(kMaskChunk, '\0');
  bool found = false;
  for (bool last = false; !last;) {
    const capture::ReadResult r = in.Read(chunk);
    if (r.error) return std::unexpected(*r.error);
    last = r.end;
    window.append(chunk.data(), r.size);
    if (kept.empty()) {
      if (auto w = write(window); !w) return std::unexpected(w.error());
      window.clear();
      continue;
    }
    const std::size_t safe =
        last ? window.size() : (window.size() > hold ? window.size() - hold : 0);
    std::size_t pos = 0;
    while (pos < safe) {
      const Match match = EarliestNeedle(window, pos, kept);
      const std::size_t end = match.at < safe ? match.at : safe;
      if (end > pos) {
        if (auto w = write(std::string_view(window).substr(pos, end - pos)); !w) {
          return std::unexpected(w.error());
        }
      }
      if (match.at >= safe) {
        pos = safe;
        break;
      }
      if (auto w = write(apiclient::kMask); !w) return std::unexpected(w.error());
      found = true;
      pos = match.at + match.size;
    }
    window.erase(0, std::min(pos, window.size()));
  }
  return found;
}

l10n::Result<bool> MaskBodyFile(const bodyfiles::Store& bodies, std::string_view ref,
                                std::string_view coding, const std::vector<std::string>& needles) {
  const auto rewritable = RewritableCoding(coding);
  if (!rewritable) return false;
  {
    auto dry = OpenDecoded(bodies, ref, coding);
    if (!dry) return std::unexpected(dry.error());
    auto found = MaskStream(
        **dry, [](std::string_view) -> l10n::Result<void> { return {}; }, needles);
    (void)(*dry)->Finish();
    if (!found) return std::unexpected(found.error());
    if (!*found) return false;
  }
  auto replaced = bodies.Replace(ref, [&](safefs::File& out) -> l10n::Result<void> {
    auto in = OpenDecoded(bodies, ref, coding);
    if (!in) return std::unexpected(in.error());
    Encoder encoder(*rewritable);
    auto put = [&](std::string_view bytes) -> l10n::Result<void> {
      auto encoded = encoder.Write(bytes);
      if (!encoded) return std::unexpected(encoded.error());
      return encoded->empty() ? l10n::Result<void>() : out.Write(*encoded);
    };
    auto masked = MaskStream(**in, put, needles);
    auto finished = (*in)->Finish();
    if (!masked) return std::unexpected(masked.error());
    if (!finished) return std::unexpected(finished.error());
    auto tail = encoder.Finish();
    if (!tail) return std::unexpected(tail.error());
    return tail->empty() ? l10n::Result<void>() : out.Write(*tail);
  });
  if (!replaced) return std::unexpected(replaced.error());
  return true;
}

void MaskBodyFiles(const bodyfiles::Store* bodies, const logging::Logger& logger,
                   const traffic::Exchange& exchange, const std::vector<std::string>& secrets) {
  if (bodies == nullptr || secrets.empty()) return;
  if (const auto& ref = exchange.request.body.ref; !ref.empty()) {
    MaskOneLogged(*bodies, logger, ref, exchange.request.headers.Get("Content-Encoding"),
                  EncodedVariants(secrets));
  }
  if (exchange.response && !exchange.response->body.ref.empty()) {
    MaskOneLogged(*bodies, logger, exchange.response->body.ref,
                  exchange.response->headers.Get("Content-Encoding"), secrets);
  }
}

}  // namespace dravo::app
