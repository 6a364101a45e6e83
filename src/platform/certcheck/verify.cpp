#include "platform/certcheck/verify.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <memory>

#include "domain/certcheck/host.h"
#include "l10n/lang.h"
#include "platform/certcheck/der.h"
#include "platform/certcheck/links.h"
#include "platform/certcheck/names.h"
#include "platform/certcheck/search.h"

namespace dravo::certcheck {

namespace {

constexpr std::string_view kDetail = "domain.certcheck.detail.";
constexpr std::size_t kShownNames = 5;

std::string Detail(std::string_view key, const l10n::Args& args = {}) {
  return l10n::T(std::string(kDetail) + std::string(key), args);
}

Failure Fail(FailureKind kind, std::string message, InvalidKind invalid = InvalidKind::kNone) {
  return Failure{kind, invalid, {}, std::move(message)};
}

std::int64_t UnixSeconds(base::Time at) {
  return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
}

// The library's verifier on exactly this path: its anchor alone trusted, policies checked.
// Keys and digests are not judged here (security level 0): the search has judged the links.
std::optional<Failure> Confirm(const Chain& path, base::Time at) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> trusted(X509_STORE_new(),
                                                                  X509_STORE_free);
  struct FreeStack {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
  };
  std::unique_ptr<STACK_OF(X509), FreeStack> untrusted(sk_X509_new_null());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  if (!trusted || !untrusted || !ctx) return Fail(FailureKind::kOther, "out of memory");
  X509_STORE_add_cert(trusted.get(), path.back().x509());
  for (std::size_t i = 1; i + 1 < path.size(); ++i) sk_X509_push(untrusted.get(), path[i].x509());
  if (X509_STORE_CTX_init(ctx.get(), trusted.get(), path.front().x509(), untrusted.get()) != 1) {
    return Fail(FailureKind::kOther, "out of memory");
  }
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_POLICY_CHECK);
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(UnixSeconds(at)));
  X509_VERIFY_PARAM_set_auth_level(param, 0);
  X509_VERIFY_PARAM_set_depth(param, static_cast<int>(kMaxLinks));
  if (X509_verify_cert(ctx.get()) == 1) return std::nullopt;
  const int error = X509_STORE_CTX_get_error(ctx.get());
  switch (error) {
    case X509_V_ERR_NO_EXPLICIT_POLICY:
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
      return Fail(FailureKind::kInvalid, "no valid chains", InvalidKind::kNoValidChains);
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
      return Fail(FailureKind::kConstraintViolation, X509_verify_cert_error_string(error));
    default:
      return Fail(FailureKind::kOther, X509_verify_cert_error_string(error));
  }
}

}  // namespace

// One verdict's searches share their signature results.
static Validation ValidateWith(const certs::Certificate& leaf, const Chain& intermediates,
                               const LoadedStore& store, base::Time at, std::string_view host,
                               SignatureCache& cache);
static Validation AnchoredWith(const certs::Certificate& leaf, const Chain& intermediates,
                               const LoadedStore& store, SignatureCache& cache);

LoadedStore NewStore(const Store& store) {
  LoadedStore loaded{store, {}};
  for (const certs::Certificate& root : store.roots->certs) {
    loaded.anchors.emplace(SubjectDer(root.x509()), root);
  }
  return loaded;
}

Chain IntermediatesOf(const Chain& served) { return Chain(served.begin() + 1, served.end()); }

Validation Validate(const certs::Certificate& leaf, const Chain& intermediates,
                    const LoadedStore& store, base::Time at, std::string_view host) {
  SignatureCache cache;
  return ValidateWith(leaf, intermediates, store, at, host, cache);
}

Validation ValidateWith(const certs::Certificate& leaf, const Chain& intermediates,
                        const LoadedStore& store, base::Time at, std::string_view host,
                        SignatureCache& cache) {
  if (HasUnhandledCriticalExtension(leaf.x509())) {
    return std::unexpected(
        Fail(FailureKind::kUnhandledCriticalExtension, "x509: unhandled critical extension"));
  }
  if (!WithinValidity(leaf, at)) {
    return std::unexpected(Fail(FailureKind::kInvalid,
                                "x509: certificate has expired or is not yet valid",
                                InvalidKind::kExpired));
  }
  if (!host.empty() && !MatchesHost(leaf.x509(), host)) {
    return std::unexpected(
        Fail(FailureKind::kHostName, "x509: certificate is not valid for " + std::string(host)));
  }
  if (intermediates.size() + 1 > kMaxServed) {
    return std::unexpected(
        Fail(FailureKind::kOther,
             "the server sent more than " + std::to_string(kMaxServed) + " certificates"));
  }
  PathSearch search = FindPaths(leaf, intermediates, store, at, false, &cache);
  if (search.paths.empty()) {
    const Failure capped =
        Fail(FailureKind::kOther, "path building stopped after " +
                                      std::to_string(kMaxSignatureChecks) + " signature checks");
    if (search.capped) return std::unexpected(capped);
    const PathSearch lenient = FindPaths(leaf, intermediates, store, at, true, &cache);
    if (!lenient.paths.empty()) {
      Failure insecure = Fail(FailureKind::kInsecureAlgorithm,
                              "x509: insecure algorithm " + lenient.insecure_algorithm);
      insecure.algorithm = lenient.insecure_algorithm;
      return std::unexpected(insecure);
    }
    if (lenient.capped) return std::unexpected(capped);
    return std::unexpected(
        Fail(FailureKind::kUnknownAuthority, "x509: certificate signed by unknown authority"));
  }
  std::stable_sort(search.paths.begin(), search.paths.end(),
                   [](const Chain& a, const Chain& b) { return a.size() < b.size(); });

  std::vector<Chain> confirmed;
  std::optional<Failure> first_refusal;
  for (Chain& path : search.paths) {
    std::optional<Failure> refusal = Confirm(path, at);
    if (!refusal) {
      confirmed.push_back(std::move(path));
    } else if (!first_refusal || refusal->invalid == InvalidKind::kNoValidChains) {
      first_refusal = std::move(refusal);
    }
  }
  if (confirmed.empty()) return std::unexpected(*first_refusal);

  std::vector<Chain> usable;
  for (Chain& path : confirmed) {
    if (std::all_of(path.begin(), path.end(),
                    [](const certs::Certificate& c) { return AllowsServerAuth(c.x509()); })) {
      usable.push_back(std::move(path));
    }
  }
  if (usable.empty()) {
    return std::unexpected(Fail(FailureKind::kInvalid,
                                "x509: certificate specifies an incompatible key usage",
                                InvalidKind::kIncompatibleUsage));
  }
  return usable;
}

Validation Anchored(const certs::Certificate& leaf, const Chain& intermediates,
                    const LoadedStore& store) {
  SignatureCache cache;
  return AnchoredWith(leaf, intermediates, store, cache);
}

Validation AnchoredWith(const certs::Certificate& leaf, const Chain& intermediates,
                        const LoadedStore& store, SignatureCache& cache) {
  const base::Time middle = leaf.NotBefore() + (leaf.NotAfter() - leaf.NotBefore()) / 2;
  return ValidateWith(leaf, intermediates, store, middle, "", cache);
}

Verdict Verify(const Chain& intermediates, const LoadedStore& store, base::Time now,
               const Probe& probe, SignatureCache* shared) {
  const certs::Certificate& leaf = probe.certs.front();
  SignatureCache own;
  SignatureCache& cache = shared != nullptr ? *shared : own;
  Validation validation = ValidateWith(leaf, intermediates, store, now, ASCII(probe.host), cache);
  Verdict verdict;
  if (validation) {
    verdict.chain = std::move(validation->front());
    return verdict;
  }
  verdict.reason = Classify(validation.error());
  verdict.detail = ReasonDetail(verdict.reason, validation.error(), probe);
  if (verdict.reason != kReasonAuthority) {
    const Validation anchored = AnchoredWith(leaf, intermediates, store, cache);
    verdict.untrusted = !anchored && Classify(anchored.error()) == kReasonAuthority;
  }
  return verdict;
}

Chain DisplayChain(const Chain& intermediates, const std::vector<const LoadedStore*>& stores,
                   const Probe& probe) {
  for (const LoadedStore* store : stores) {
    Validation anchored = Anchored(probe.certs.front(), intermediates, *store);
    if (anchored) return std::move(anchored->front());
  }
  return {};
}

Reason Classify(const Failure& failure) {
  if (failure.kind == FailureKind::kUnknownAuthority) return Reason(kReasonAuthority);
  if (failure.kind == FailureKind::kHostName) return Reason(kReasonHostname);
  if (failure.kind == FailureKind::kInvalid && failure.invalid == InvalidKind::kExpired) {
    return Reason(kReasonExpired);
  }
  return Reason(kReasonOther);
}

std::string ReasonDetail(const Reason& reason, const Failure& failure, const Probe& probe) {
  if (reason == kReasonExpired) return Detail("expired");
  if (reason == kReasonAuthority) return Detail("authority");
  if (reason != kReasonHostname) return OtherDetail(failure);
  std::vector<std::string> names;
  if (!probe.certs.empty()) names = DnsNames(probe.certs.front());
  if (names.empty()) return Detail("hostname");
  if (names.size() > kShownNames) {
    names.resize(kShownNames);
    names.push_back("\u2026");
  }
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return Detail("hostname-names", {{"names", joined}});
}

std::string OtherDetail(const Failure& failure) {
  switch (failure.kind) {
    case FailureKind::kInvalid:
      if (auto text = InvalidReason(failure.invalid)) return *text;
      break;
    case FailureKind::kInsecureAlgorithm:
      return Detail("insecure-algorithm", {{"algorithm", failure.algorithm}});
    case FailureKind::kUnhandledCriticalExtension:
      return Detail("critical-extension");
    case FailureKind::kConstraintViolation:
      return Detail("constraint");
    default:
      break;
  }
  std::string_view reason = failure.message;
  if (reason.starts_with("x509: ")) reason.remove_prefix(6);
  return Detail("other", {{"reason", std::string(reason)}});
}

std::optional<std::string> InvalidReason(InvalidKind kind) {
  switch (kind) {
    case InvalidKind::kNotAuthorizedToSign:
      return Detail("not-authorized-to-sign");
    case InvalidKind::kCANotAuthorizedForName:
      return Detail("ca-not-authorized-for-name");
    case InvalidKind::kTooManyIntermediates:
      return Detail("too-many-intermediates");
    case InvalidKind::kIncompatibleUsage:
      return Detail("incompatible-usage");
    case InvalidKind::kNameMismatch:
      return Detail("name-mismatch");
    case InvalidKind::kNameConstraints:
      return Detail("name-constraints");
    case InvalidKind::kCANotAuthorizedForUsage:
      return Detail("ca-not-authorized-for-usage");
    case InvalidKind::kNoValidChains:
      return Detail("no-valid-chains");
    case InvalidKind::kNone:
    case InvalidKind::kExpired:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace dravo::certcheck
