#!/bin/bash
# Makes the certificate chains of the verification tests, once: fixed dates around the tests'
# moment 2026-06-01T00:00:00Z, every certificate signed by `openssl ca`. Only the certificates are
# kept (one PEM file each); the keys stay in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/ext.cnf" <<'CNF'
[ca_root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_pathlen0]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_not_ca]
basicConstraints = critical, CA:FALSE
keyUsage = critical, keyCertSign, digitalSignature
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_constrained]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;DNS:allowed.test
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_unknown_critical]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
1.3.6.1.4.1.55555.1 = critical, ASN1:NULL
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[ca_explicit_policy]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
policyConstraints = critical, requireExplicitPolicy:0
# With policy constraints and no policies of its own, the library's policy cache leaks.
certificatePolicies = 1.3.6.1.4.1.55555.10
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $ENV::SAN
authorityKeyIdentifier = keyid
[leaf_no_san]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
authorityKeyIdentifier = keyid
[leaf_client]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
subjectAltName = $ENV::SAN
authorityKeyIdentifier = keyid
[leaf_unknown_critical]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $ENV::SAN
1.3.6.1.4.1.55555.2 = critical, ASN1:NULL
authorityKeyIdentifier = keyid
CNF

key() {  # name [bits]
  [ -f "$work/$1.key" ] || openssl genrsa -out "$work/$1.key" "${2:-2048}" 2>/dev/null
}

# sign OUT SUBJECT KEY ISSUER(or "self") EXTENSION START END [DIGEST]
sign() {
  local out=$1 subject=$2 keyname=$3 issuer=$4 ext=$5 start=$6 end=$7 md=${8:-sha256}
  local db="$work/db"
  mkdir -p "$db/new"
  : >"$db/index.txt"
  [ -f "$db/serial" ] || echo 1000 >"$db/serial"
  cat >"$work/ca.cnf" <<CNF
[ca]
default_ca = this
[this]
dir = $db
database = $db/index.txt
new_certs_dir = $db/new
serial = $db/serial
unique_subject = no
policy = anything
email_in_dn = no
copy_extensions = none
[anything]
commonName = optional
organizationName = optional
organizationalUnitName = optional
CNF
  openssl req -new -key "$work/$keyname.key" -subj "$subject" -out "$work/req.csr"
  local signer=()
  if [ "$issuer" = self ]; then
    signer=(-selfsign -keyfile "$work/$keyname.key")
  else
    signer=(-cert "$issuer.pem" -keyfile "$work/$(basename "$issuer").key")
  fi
  openssl ca -batch -notext -preserveDN -config "$work/ca.cnf" "${signer[@]}" \
    -extfile "$work/ext.cnf" -extensions "$ext" -md "$md" \
    -startdate "$start" -enddate "$end" -in "$work/req.csr" -out "$out.pem" 2>/dev/null
}

# Keys live in $work under the certificate's name so that `sign` finds an issuer's key.
cert() {  # name subject keyname issuer ext start end [digest]
  local name=$1 keyname=$3
  key "$keyname" "${BITS:-2048}"
  [ -f "$work/$name.key" ] || cp "$work/$keyname.key" "$work/$name.key"
  sign "$name" "$2" "$keyname" "$4" "$5" "$6" "$7" "${8:-sha256}"
}


LONG_START=20200101000000Z
LONG_END=20400101000000Z
LEAF_START=20260101000000Z
LEAF_END=20270101000000Z
export SAN=DNS:unused.test

cert root_a "/O=Dravo Test/CN=Dravo Test Root A" root_a self ca_root $LONG_START $LONG_END
cert root_a_twin "/O=Dravo Test/CN=Dravo Test Root A" root_a self ca_root 20210101000000Z $LONG_END
cert root_b "/O=Other Org/CN=Unrelated Root B" root_b self ca_root $LONG_START $LONG_END
cert inter_a "/O=Dravo Test/CN=Dravo Test Intermediate A" inter_a root_a ca $LONG_START $LONG_END

SAN=DNS:www.example.test cert leaf_ok "/CN=www.example.test" leaf_ok inter_a leaf $LEAF_START $LEAF_END
SAN=DNS:expired.example.test cert leaf_expired "/CN=expired.example.test" leaf_expired inter_a leaf 20250101000000Z 20260101000000Z
SAN=DNS:future.example.test cert leaf_future "/CN=future.example.test" leaf_future inter_a leaf 20260901000000Z 20270901000000Z
SAN=DNS:a1.example.test,DNS:a2.example.test,DNS:a3.example.test,DNS:a4.example.test,DNS:a5.example.test,DNS:a6.example.test,DNS:a7.example.test \
  cert leaf_seven "/CN=a1.example.test" leaf_seven inter_a leaf $LEAF_START $LEAF_END
cert leaf_cn_only "/CN=cn.example.test" leaf_cn_only inter_a leaf_no_san $LEAF_START $LEAF_END
SAN=DNS:*.test cert leaf_wildcard "/CN=*.test" leaf_wildcard inter_a leaf $LEAF_START $LEAF_END
SAN=IP:127.0.0.1,IP:2001:db8::1 cert leaf_ip "/CN=127.0.0.1" leaf_ip inter_a leaf $LEAF_START $LEAF_END
SAN=DNS:client.example.test cert leaf_client "/CN=client.example.test" leaf_client inter_a leaf_client $LEAF_START $LEAF_END
SAN=DNS:critical.example.test cert leaf_critical "/CN=critical.example.test" leaf_critical inter_a leaf_unknown_critical $LEAF_START $LEAF_END
SAN=DNS:sha1.example.test cert leaf_sha1 "/CN=sha1.example.test" leaf_sha1 inter_a leaf $LEAF_START $LEAF_END sha1
BITS=1024 SAN=DNS:small.example.test cert leaf_rsa1024 "/CN=small.example.test" leaf_rsa1024 inter_a leaf $LEAF_START $LEAF_END

cert inter_expired "/O=Dravo Test/CN=Dravo Test Expired Intermediate" inter_expired root_a ca $LONG_START 20260301000000Z
SAN=DNS:www.example.test cert leaf_under_expired "/CN=www.example.test" leaf_under_expired inter_expired leaf $LEAF_START $LEAF_END

cert inter_not_ca "/O=Dravo Test/CN=Dravo Test Not A CA" inter_not_ca root_a ca_not_ca $LONG_START $LONG_END
SAN=DNS:www.example.test cert leaf_under_not_ca "/CN=www.example.test" leaf_under_not_ca inter_not_ca leaf $LEAF_START $LEAF_END

cert inter_pathlen0 "/O=Dravo Test/CN=Dravo Test Path Length 0" inter_pathlen0 root_a ca_pathlen0 $LONG_START $LONG_END
cert inter_below_pathlen0 "/O=Dravo Test/CN=Dravo Test Below Path Length 0" inter_below_pathlen0 inter_pathlen0 ca $LONG_START $LONG_END
SAN=DNS:www.example.test cert leaf_too_deep "/CN=www.example.test" leaf_too_deep inter_below_pathlen0 leaf $LEAF_START $LEAF_END

cert inter_constrained "/O=Dravo Test/CN=Dravo Test Constrained" inter_constrained root_a ca_constrained $LONG_START $LONG_END
SAN=DNS:www.allowed.test cert leaf_allowed "/CN=www.allowed.test" leaf_allowed inter_constrained leaf $LEAF_START $LEAF_END
SAN=DNS:www.other.test cert leaf_outside "/CN=www.other.test" leaf_outside inter_constrained leaf $LEAF_START $LEAF_END

cert inter_critical "/O=Dravo Test/CN=Dravo Test Critical Extension" inter_critical root_a ca_unknown_critical $LONG_START $LONG_END
SAN=DNS:www.example.test cert leaf_under_critical "/CN=www.example.test" leaf_under_critical inter_critical leaf $LEAF_START $LEAF_END

# Every certificate below must name a policy; the leaf names none.
cert inter_policy "/O=Dravo Test/CN=Dravo Test Explicit Policy" inter_policy root_a ca_explicit_policy $LONG_START $LONG_END
SAN=DNS:policy.example.test cert leaf_no_policy "/CN=policy.example.test" leaf_no_policy inter_policy leaf $LEAF_START $LEAF_END

# Cross-signing: the new root's subject and key, signed by the old root.
cert root_old "/O=Dravo Legacy/CN=Dravo Old Root" root_old self ca_root $LONG_START $LONG_END
cert root_new "/O=Dravo Test/CN=Dravo New Root" root_new self ca_root $LONG_START $LONG_END
cert cross_new "/O=Dravo Test/CN=Dravo New Root" root_new root_old ca $LONG_START $LONG_END
cert inter_new "/O=Dravo Test/CN=Dravo New Intermediate" inter_new root_new ca $LONG_START $LONG_END
SAN=DNS:cross.example.test cert leaf_cross "/CN=cross.example.test" leaf_cross inter_new leaf $LEAF_START $LEAF_END

cert named_root "/O=Example Trust/OU=Example CA Root - R3/CN=Example CA" named_root self ca_root $LONG_START $LONG_END
