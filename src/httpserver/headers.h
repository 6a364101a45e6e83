#pragma once

// Header-map rules of the proxy (internal). Maps hold canonical names ("Content-Type"), as the
// proxy's own parsers produce them.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/traffic/header.h"

namespace dravo::httpserver {

// The names a proxy never forwards, in canonical form. Names listed inside a Connection header do
// not count.
inline constexpr std::array<std::string_view, 9> kHopByHopHeaders = {"Connection",
                                                                     "Proxy-Connection",
                                                                     "Keep-Alive",
                                                                     "Proxy-Authenticate",
                                                                     "Proxy-Authorization",
                                                                     "Te",
                                                                     "Trailer",
                                                                     "Transfer-Encoding",
                                                                     "Upgrade"};

// The first letter and each letter after a hyphen upper case, the rest lower case; a name holding
// a byte that no header name may hold is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);
bool IsHopByHop(std::string_view name);

// The entry under exactly `name`, or end().
traffic::Header::const_iterator FindHeader(const traffic::Header& header, std::string_view name);
// The first value under a canonical name, or none.
std::optional<std::string_view> HeaderValue(const traffic::Header& header, std::string_view name);
void SetHeader(traffic::Header& header, std::string_view name, std::string value);
void AddHeader(traffic::Header& header, std::string_view name, std::string value);
void DeleteHeader(traffic::Header& header, std::string_view name);

// Appends every value of every source header that is not hop-by-hop, after the values already
// present.
void ForwardHeaders(traffic::Header& destination, const traffic::Header& source);
void RemoveHopByHopHeaders(traffic::Header& header);
// Sets the outgoing Te to "trailers" when the incoming Te asks for trailers.
void KeepTrailersSignal(traffic::Header& outgoing, const traffic::Header& incoming);
// The trailer names a message announces in its Trailer header, canonical, without those that
// may never be trailers.
std::vector<std::string> AnnouncedTrailers(const traffic::Header& header);
// Names the upstream trailers in the client's Trailer header.
void AnnounceTrailers(traffic::Header& client, const std::vector<std::string>& names);
// Content-Encoding, trimmed, is empty or "identity".
bool IdentityEncoding(const traffic::Header& header);

}  // namespace dravo::httpserver
