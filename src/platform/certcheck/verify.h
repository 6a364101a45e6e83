#pragma once

// Whether one platform version trusts the chain a host served, and if not, why.
//
// Paths are built here rather than by the library's verifier, which builds one chain and reports
// failures in its own order. The leaf is tested first (unhandled critical extension, validity,
// host name), then a depth-first search runs from the leaf over the served certificates and the
// store's anchors, issuers matched byte for byte, each link checked for signature, validity, CA
// flag, path length, name constraints and critical extensions. The paths found are then held to
// the certificate policies (by the library's verifier on exactly that path) and to TLS server
// authentication. Keys are not judged. The search is bounded: kMaxLinks certificates per path,
// kMaxServed served certificates, kMaxSignatureChecks signature checks.

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "domain/certcheck/verdict.h"
#include "domain/traffic/term.h"
#include "platform/certcheck/input.h"
#include "platform/certs/certificate.h"

namespace dravo::certcheck {

inline constexpr std::size_t kMaxLinks = 10;
inline constexpr std::size_t kMaxServed = 32;
inline constexpr int kMaxSignatureChecks = 256;

// Why a validation failed.
enum class FailureKind {
  kUnhandledCriticalExtension,
  kInvalid,  // with an InvalidKind
  kHostName,
  kInsecureAlgorithm,  // a link signed with MD5 or SHA-1
  kUnknownAuthority,
  kConstraintViolation,  // a key used against its key usage
  kOther,                // a limit of the search, or the library's own verdict
};

enum class InvalidKind {
  kNone,
  kNotAuthorizedToSign,
  kExpired,
  kCANotAuthorizedForName,
  kTooManyIntermediates,
  kIncompatibleUsage,
  kNameMismatch,
  kNameConstraints,
  kCANotAuthorizedForUsage,
  kNoValidChains,
};

struct Failure {
  FailureKind kind = FailureKind::kOther;
  InvalidKind invalid = InvalidKind::kNone;
  std::string algorithm;  // kInsecureAlgorithm: "SHA1-RSA"
  std::string message;    // the technical message
};

using Chain = std::vector<certs::Certificate>;

// Every valid path from the leaf to an anchor, shortest first (equal lengths in the order found),
// or the one failure.
using Validation = std::expected<std::vector<Chain>, Failure>;

// A store ready for path building: its roots by the raw subject. The roots of the loader's store
// are already one per root key.
struct LoadedStore {
  Store store;
  std::multimap<std::string, certs::Certificate> anchors;

  const std::set<std::string>& Keys() const { return store.roots->keys; }
  std::size_t Size() const { return store.roots->certs.size(); }
};

LoadedStore NewStore(const Store& store);

// The served certificates after the first. Requires at least one.
Chain IntermediatesOf(const Chain& served);

struct Verdict {
  Reason reason{kReasonOK};
  std::string detail;      // localised; empty for "ok"
  Chain chain;             // for "ok": the shortest valid path, leaf to root
  bool untrusted = false;  // besides the main failure, no path leads to a root of this store
};

// Signature results of (certificate, issuer) pairs; a cached result still counts towards
// kMaxSignatureChecks.
using SignatureCache = std::map<std::pair<const X509*, const X509*>, bool>;

// The probe's leaf against the store at `now` with the probe's host. Requires a certificate.
// `shared` keeps signature results between the verdicts of one host on several stores.
Verdict Verify(const Chain& intermediates, const LoadedStore& store, base::Time now,
               const Probe& probe, SignatureCache* shared = nullptr);

// The same paths ignoring the host name and the present date: validated at the middle of the
// leaf's validity period.
Validation Anchored(const certs::Certificate& leaf, const Chain& intermediates,
                    const LoadedStore& store);

// The shortest path of the first store the served chain leads to at all; empty when none.
Chain DisplayChain(const Chain& intermediates, const std::vector<const LoadedStore*>& stores,
                   const Probe& probe);

// The full validation: `host` empty skips the name test.
Validation Validate(const certs::Certificate& leaf, const Chain& intermediates,
                    const LoadedStore& store, base::Time at, std::string_view host);

Reason Classify(const Failure& failure);
std::string ReasonDetail(const Reason& reason, const Failure& failure, const Probe& probe);
std::string OtherDetail(const Failure& failure);
std::optional<std::string> InvalidReason(InvalidKind kind);

}  // namespace dravo::certcheck
