#include "platform/certcheck/search.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/certcheck/der.h"
#include "platform/certcheck/links.h"

namespace dravo::certcheck {

namespace {

struct Node {
  certs::Certificate cert;
  std::string subject;
  std::string issuer;
  bool anchor = false;

  bool SelfIssued() const { return subject == issuer; }
};

Node NodeOf(const certs::Certificate& cert, bool anchor) {
  return Node{cert, SubjectDer(cert.x509()), IssuerDer(cert.x509()), anchor};
}

class Search {
 public:
  Search(const Chain& intermediates, const LoadedStore& store, base::Time at, bool allow_insecure,
         SignatureCache* cache)
      : store_(store), at_(at), allow_insecure_(allow_insecure), cache_(cache) {
    for (const certs::Certificate& served : intermediates) served_.push_back(NodeOf(served, false));
  }

  PathSearch Run(const certs::Certificate& leaf) {
    path_.push_back(NodeOf(leaf, false));
    const auto [begin, end] = store_.anchors.equal_range(path_[0].subject);
    for (auto it = begin; it != end; ++it) {
      if (it->second.Der() == leaf.Der()) {
        result_.paths.push_back({leaf});
        return std::move(result_);
      }
    }
    Extend();
    return std::move(result_);
  }

 private:
  void Extend() {
    if (result_.capped || path_.size() >= kMaxLinks) return;
    // A copy: path_ grows below.
    const std::string issuer = path_.back().issuer;
    if (InsecureSignature(path_.back().cert.x509()) && !allow_insecure_) return;
    const auto [begin, end] = store_.anchors.equal_range(issuer);
    for (auto it = begin; it != end && !result_.capped; ++it) Consider(NodeOf(it->second, true));
    for (std::size_t i = 0; i < served_.size() && !result_.capped; ++i) {
      if (served_[i].subject == issuer && !InPath(served_[i])) Consider(served_[i]);
    }
  }

  void Consider(const Node& parent) {
    if (++checks_ > kMaxSignatureChecks) {
      result_.capped = true;
      return;
    }
    if (!Signed(path_.back().cert.x509(), parent.cert.x509())) return;
    if (!IssuerPasses(parent)) return;
    path_.push_back(parent);
    if (parent.anchor) {
      Chain chain;
      for (const Node& node : path_) chain.push_back(node.cert);
      if (result_.paths.empty()) result_.insecure_algorithm = FirstInsecure();
      result_.paths.push_back(std::move(chain));
    } else {
      Extend();
    }
    path_.pop_back();
  }

  bool Signed(X509* child, X509* parent) {
    if (cache_ != nullptr) {
      const auto found = cache_->find({child, parent});
      if (found != cache_->end()) return found->second;
    }
    EVP_PKEY* key = X509_get0_pubkey(parent);
    const bool verified = key != nullptr && X509_verify(child, key) == 1;
    if (cache_ != nullptr)
      cache_->emplace(std::pair<const X509*, const X509*>{child, parent}, verified);
    return verified;
  }

  // The issuer about to be added at the end of path_.
  bool IssuerPasses(const Node& issuer) const {
    X509* cert = issuer.cert.x509();
    const std::uint32_t flags = X509_get_extension_flags(cert);
    if ((flags & EXFLAG_INVALID) != 0) return false;
    if (!WithinValidity(issuer.cert, at_) || HasUnhandledCriticalExtension(cert)) return false;
    if (!issuer.anchor && (flags & EXFLAG_CA) == 0) return false;
    const long path_length = X509_get_pathlen(cert);
    if (path_length >= 0) {
      long below = 0;
      for (std::size_t i = 1; i < path_.size(); ++i) below += path_[i].SelfIssued() ? 0 : 1;
      if (below > path_length) return false;
    }
    return WithinNameConstraints(cert);
  }

  bool WithinNameConstraints(X509* issuer) const {
    auto* constraints = static_cast<NAME_CONSTRAINTS*>(
        X509_get_ext_d2i(issuer, NID_name_constraints, nullptr, nullptr));
    if (constraints == nullptr) return true;
    bool ok = true;
    for (std::size_t i = 0; i < path_.size() && ok; ++i) {
      // Self-issued intermediates are exempt; the leaf never is.
      if (i > 0 && path_[i].SelfIssued()) continue;
      X509* below = path_[i].cert.x509();
      ok = NAME_CONSTRAINTS_check(below, constraints) == X509_V_OK &&
           (i > 0 || NAME_CONSTRAINTS_check_CN(below, constraints) == X509_V_OK);
    }
    NAME_CONSTRAINTS_free(constraints);
    return ok;
  }

  bool InPath(const Node& node) const {
    for (const Node& in : path_) {
      if (in.cert.Der() == node.cert.Der()) return true;
    }
    return false;
  }

  // The links are the signatures of every certificate but the anchor.
  std::string FirstInsecure() const {
    for (std::size_t i = 0; i + 1 < path_.size(); ++i) {
      if (InsecureSignature(path_[i].cert.x509())) {
        return SignatureAlgorithmName(path_[i].cert.x509());
      }
    }
    return {};
  }

  const LoadedStore& store_;
  const base::Time at_;
  const bool allow_insecure_;
  SignatureCache* cache_;
  std::vector<Node> served_;
  std::vector<Node> path_;
  int checks_ = 0;
  PathSearch result_;
};

}  // namespace

PathSearch FindPaths(const certs::Certificate& leaf, const Chain& intermediates,
                     const LoadedStore& store, base::Time at, bool allow_insecure,
                     SignatureCache* cache) {
  return Search(intermediates, store, at, allow_insecure, cache).Run(leaf);
}

}  // namespace dravo::certcheck
