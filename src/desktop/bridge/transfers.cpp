/*
 * Keeps a table of offered files keyed by random address, and builds the header value that names a
 * download. Offer stores an entry, Peek copies it and leaves it in place, and Take moves it out
 * under the lock, so of two requests racing for one address only one gets the offer. Withdraw is a
 * Take whose result is dropped.
 */
#include "desktop/bridge/transfers.h"

#include <openssl/rand.h>

#include "base/strings.h"

namespace dravo::bridge {

l10n::Result<std::string> Transfers::Offer(TransferOffer offer) {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) {
    return std::unexpected(l10n::Error::New("core.desktop.bridge.error.create-token"));
  }
  std::string address = std::string(kTransferPrefix) + base::HexLower(raw, sizeof raw);
  // The token and the address string are made before locking, so the mutex covers only the change
  // to the map.
  std::lock_guard lock(mu_);
  offers_.insert_or_assign(address, std::move(offer));
  return address;
}

std::optional<TransferOffer> Transfers::Take(std::string_view address) {
  std::lock_guard lock(mu_);
  auto it = offers_.find(address);
  if (it == offers_.end()) return std::nullopt;
  TransferOffer offer = std::move(it->second);
  offers_.erase(it);
  return offer;
}

std::optional<TransferOffer> Transfers::Peek(std::string_view address) {
  std::lock_guard lock(mu_);
  auto it = offers_.find(address);
  if (it == offers_.end()) return std::nullopt;
  return it->second;
}

bool Transfers::Withdraw(std::string_view address) { return Take(address).has_value(); }

namespace {

bool AttrChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string AttachmentDisposition(std::string_view file_name) {
  // Only the last element: the browser decides the folder.
  if (std::size_t slash = file_name.find_last_of("/\\"); slash != std::string_view::npos) {
    file_name.remove_prefix(slash + 1);
  }
  // Also reached by a name that ends in a slash: "dir/" is cut to nothing above.
  if (file_name.empty()) file_name = "download";
  std::string fallback;
  std::string encoded;
  for (unsigned char c : file_name) {
    // Works byte by byte: "é" (C3 A9) gives "__" here and "%C3%A9" below. A quote or backslash
    // would end or escape the quoted string.
    fallback += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (AttrChar(c)) {
      encoded += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    }
  }
  return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace dravo::bridge
