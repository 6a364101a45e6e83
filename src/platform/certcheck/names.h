#pragma once

// Small certificate operations the report sections share: names, hashes and how the served
// certificates link up.

#include <string>
#include <vector>

#include "platform/certs/certificate.h"
#include "platform/rootstores/store.h"

namespace dravo::certcheck {

// Certificates re-issued with the same subject and key share one root key.
using rootstores::RootKey;

// The short name shown in report texts: the first organisational unit when there is no common
// name or the unit contains it (" - " becoming " – "), else the common name, the first
// organisation, or the RFC 2253 form of the subject. Control and direction characters become
// U+FFFD: the names come from any server.
std::string CertName(const certs::Certificate& certificate);

// The legacy MD5-based subject hash, 8 lowercase hexadecimal digits (Android names its root files
// after it).
std::string SubjectHashOld(const certs::Certificate& certificate);

struct ChainOrder {
  std::vector<certs::Certificate> chain;      // the leaf, then each issuer found among the served
  std::vector<certs::Certificate> left_over;  // served but not linked, in the order served
  bool served_in_order = false;
};

// Follows issuers byte for byte from the first certificate until a self-signed one or no issuer.
// Requires at least one certificate.
ChainOrder OrderedChain(const std::vector<certs::Certificate>& served);

// Whether the first words of the first organisations of both subjects are equal, ignoring case.
bool SameOrganization(const certs::Certificate& a, const certs::Certificate& b);

// The issuer's common name, else the RFC 2253 form of the issuer, as SafeText.
std::string IssuerName(const certs::Certificate& certificate);

// Whether both public keys are of one algorithm.
bool SameKeyType(const certs::Certificate& a, const certs::Certificate& b);

// The report's self-signed test: subject and issuer equal byte for byte and the signature
// verifying with the certificate's own key.
bool SelfSigned(X509* certificate);
bool SelfSigned(const certs::Certificate& certificate);

// The text with control and bidirectional formatting characters replaced by U+FFFD.
std::string SafeText(std::string_view text);

// The DNS names of the subject alternative names, in order, as SafeText.
std::vector<std::string> DnsNames(const certs::Certificate& certificate);

}  // namespace dravo::certcheck
