#include "platform/updater/feed.h"

#include <openssl/evp.h>

#include <boost/url.hpp>
#include <memory>

#include "base/base64.h"
#include "base/json.h"
#include "base/strings.h"
#include "platform/network/host.h"
#include "platform/updater/errors.h"
#include "platform/updater/http.h"

namespace dravo::updater {

namespace {

using l10n::Error;

struct Envelope {
  std::string payload;
  std::string signature;
  static constexpr auto JsonFields() {
    using base::json::Member;
    return std::tuple{Member("payload", &Envelope::payload),
                      Member("signature", &Envelope::signature)};
  }
};

bool Verifies(std::string_view key, std::string_view payload, std::string_view signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key.data()), key.size()),
      EVP_PKEY_free);
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!md || EVP_DigestVerifyInit(md.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return false;
  return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(payload.data()),
                          payload.size()) == 1;
}

Error JsonCause(const base::json::Error& error) { return Error::Plain(error.message); }

l10n::Result<void> SecureURL(const boost::urls::url_view& url) {
  const std::string scheme = url.scheme();
  if (scheme == "https") return {};
  // The host as written, to the end of the authority: the URL parser stops at a leading address.
  std::string host = base::AsciiLower(network::UrlHost(url.buffer()).value_or(""));
  bool this_computer =
      host == "localhost" || network::KindOfHost(host) == network::HostKind::kLoopback;
  if (scheme == "http" && this_computer) return {};
  return std::unexpected(kHttpsOnly);
}

}  // namespace

l10n::Result<void> RequireSecure(std::string_view text) {
  auto url = boost::urls::parse_uri(text);
  if (!url) return std::unexpected(kHttpsOnly);
  return SecureURL(*url);
}

l10n::Result<std::string> ChannelURL(std::string_view address, std::string_view channel) {
  std::string base(base::TrimSpace(address));
  while (!base.empty() && base.back() == '/') base.pop_back();
  base.push_back('/');
  auto parsed = boost::urls::parse_uri(base);
  if (!parsed || !parsed->has_authority() || parsed->host().empty()) {
    return std::unexpected(Error::New("platform.updater.error.update-server-address-malformed",
                                      {{"address", std::string(address)}}));
  }
  if (auto secure = SecureURL(*parsed); !secure) return std::unexpected(secure.error());
  boost::urls::url resolved;
  auto document = boost::urls::parse_relative_ref(std::string(channel) + ".json");
  if (!document || !boost::urls::resolve(*parsed, *document, resolved)) {
    return std::unexpected(Error::New("platform.updater.error.update-server-address-malformed",
                                      {{"address", std::string(address)}}));
  }
  return std::string(resolved.buffer());
}

l10n::Result<std::vector<std::string>> ParsePublicKeys(const std::vector<std::string>& texts) {
  std::vector<std::string> keys;
  for (const std::string& text : texts) {
    auto key = base::Base64Decode(base::TrimSpace(text));
    if (!key || key->size() != 32) return std::unexpected(kKeyMalformed);
    keys.push_back(std::move(*key));
  }
  return keys;
}

l10n::Result<update::Manifest> Open(std::string_view document,
                                    const std::vector<std::string>& keys) {
  if (keys.empty()) return std::unexpected(kNoVerificationKey);
  Envelope envelope;
  if (auto parsed = base::json::Unmarshal(document, envelope); !parsed) {
    return std::unexpected(
        Error::Wrap(JsonCause(parsed.error()), "platform.updater.error.parse-release-description"));
  }
  auto payload = base::Base64Decode(envelope.payload);
  auto signature = base::Base64Decode(envelope.signature);
  if (!payload || !signature) {
    return std::unexpected(Error::Wrap(Error::Plain("invalid Base64"),
                                       "platform.updater.error.parse-release-description"));
  }
  bool accepted = false;
  for (const std::string& key : keys) {
    if (Verifies(key, *payload, *signature)) {
      accepted = true;
      break;
    }
  }
  if (!accepted) return std::unexpected(kSignatureMismatch);
  update::Manifest manifest;
  if (auto parsed = base::json::Unmarshal(*payload, manifest); !parsed) {
    return std::unexpected(Error::Wrap(JsonCause(parsed.error()),
                                       "platform.updater.error.parse-signed-release-description"));
  }
  return manifest;
}

l10n::Result<Release> Feed::Fetch(const base::Context& ctx, std::string_view channel) const {
  auto url = ChannelURL(address, channel);
  if (!url) return std::unexpected(url.error());
  std::string body;
  bool too_large = false;
  bool reading = false;
  auto answer = detail::Get(
      ctx, *url, {"User-Agent: " + user_agent, "Cache-Control: no-cache"},
      [&](long status, std::string_view data) {
        if (status != 200) return false;
        reading = true;
        if (body.size() + data.size() > kMaxFeedDocument) {
          too_large = true;
          return false;
        }
        body.append(data);
        return true;
      },
      timeout);
  if (!answer) {
    // Once the body has begun, the server was there: what failed is reading its document.
    return std::unexpected(
        Error::Wrap(answer.error(), reading ? "platform.updater.error.read-release-description"
                                            : "platform.updater.error.update-server-unavailable"));
  }
  if (answer->status != 200) {
    return std::unexpected(Error::New("platform.updater.error.update-server-responded",
                                      {{"status", answer->status_line}}));
  }
  if (too_large) return std::unexpected(kTooLarge);
  auto manifest = Open(body, keys);
  if (!manifest) return std::unexpected(manifest.error());
  if (auto valid = manifest->Validate(channel); !valid) return std::unexpected(valid.error());
  return Release{.manifest = std::move(*manifest), .base = *url};
}

l10n::Result<std::string> Release::ArtifactURL(const update::Artifact& artifact) const {
  auto reference = boost::urls::parse_uri_reference(artifact.url);
  if (!reference) {
    return std::unexpected(Error::Wrap(Error::Plain(reference.error().message()),
                                       "platform.updater.error.build-address-malformed"));
  }
  auto parsed_base = boost::urls::parse_uri(base);
  boost::urls::url resolved;
  if (!parsed_base || !boost::urls::resolve(*parsed_base, *reference, resolved)) {
    return std::unexpected(Error::Wrap(Error::Plain("can't resolve the address"),
                                       "platform.updater.error.build-address-malformed"));
  }
  if (auto secure = SecureURL(resolved); !secure) return std::unexpected(secure.error());
  return std::string(resolved.buffer());
}

}  // namespace dravo::updater
