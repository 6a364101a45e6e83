#pragma once

// Hiding secret values in an exchange held in memory, in the plain form and in the encoded forms
// in which the requester puts them into addresses and form bodies. Every operation works on
// copies: records shared with another holder (the requester's result, which chains and monitors
// read) keep their own view.

#include <string>
#include <string_view>
#include <vector>

#include "domain/apiclient/capture.h"
#include "domain/apiclient/environment.h"
#include "domain/traffic/exchange.h"
#include "domain/traffic/header.h"
#include "l10n/error.h"
#include "l10n/phrase.h"

namespace dravo::app {

// The secrets, then the form, query and path-segment encodings of each that differ from what is
// already listed, longest (in bytes) first, equal lengths in that order.
std::vector<std::string> EncodedVariants(const std::vector<std::string>& secrets);

// Masks the exchange in place; an empty set changes nothing. A secret in the host is masked
// whatever its letter case.
void MaskExchange(traffic::Exchange& exchange, const std::vector<std::string>& secrets);

// Phrases and errors may name a host, which arrives lower-cased: their secrets are matched
// without regard to ASCII case.
l10n::Phrase MaskPhrase(const l10n::Phrase& phrase, const std::vector<std::string>& secrets);
// The error itself when it shows no secret (in plain or encoded form); otherwise an error of
// the same key with masked arguments and cause, which no longer compares equal to the first.
l10n::Error MaskError(const l10n::Error& error, const std::vector<std::string>& secrets);
traffic::Header MaskHeader(const traffic::Header& header, const std::vector<std::string>& secrets);
// "Basic" credentials whose decoded text holds a secret become "Basic" and the mask whole.
std::string MaskHeaderValue(std::string_view value, const std::vector<std::string>& secrets);
// Only inline bytes; a body kept gzip or deflate encoded (the coding given) is decoded, masked
// and encoded again. Size, media type, storage and file reference stay.
traffic::Body MaskBody(const std::vector<std::string>& secrets, const traffic::Body& body,
                       std::string_view coding = {});

// The captured values that count as secret, as enabled secret variables.
std::vector<apiclient::Variable> CapturedSecrets(const std::vector<apiclient::Captured>& results,
                                                 const std::vector<apiclient::Variable>& variables);

}  // namespace dravo::app
