#include "platform/certs/crypto.h"

#include <openssl/asn1t.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <ctime>

namespace dravo::certs::crypto {

std::shared_ptr<EVP_PKEY> Share(EVP_PKEY* key) { return std::shared_ptr<EVP_PKEY>(key, Free{}); }
std::shared_ptr<X509> Share(X509* certificate) {
  return std::shared_ptr<X509>(certificate, Free{});
}

l10n::Error LastError(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return l10n::Error::Plain(std::string(fallback));
  char text[256] = {};
  ERR_error_string_n(code, text, sizeof text);
  return l10n::Error::Plain(text);
}

std::optional<PemBlock> FirstPemBlock(std::string_view text) {
  Owned<BIO> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return std::nullopt;
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  int ok = PEM_read_bio(bio.get(), &name, &header, &data, &length);
  ERR_clear_error();
  if (ok != 1) return std::nullopt;
  PemBlock block{name, std::string(reinterpret_cast<const char*>(data), length)};
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  return block;
}

std::string EncodePem(std::string_view type, std::string_view bytes) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  std::string name(type);
  PEM_write_bio(bio.get(), name.c_str(), "", reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<long>(bytes.size()));
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, length);
}

l10n::Result<std::shared_ptr<EVP_PKEY>> NewP256Key() {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (key == nullptr) return std::unexpected(LastError("EC key generation failed"));
  return Share(key);
}

l10n::Result<std::string> EncodeEcPrivateKey(EVP_PKEY* key) {
  OSSL_ENCODER_CTX* ctx =
      OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr);
  if (ctx == nullptr) return std::unexpected(LastError("no SEC 1 encoder"));
  unsigned char* data = nullptr;
  std::size_t length = 0;
  int ok = OSSL_ENCODER_to_data(ctx, &data, &length);
  OSSL_ENCODER_CTX_free(ctx);
  if (ok != 1) return std::unexpected(LastError("SEC 1 encoding failed"));
  std::string der(reinterpret_cast<const char*>(data), length);
  OPENSSL_free(data);
  return der;
}

namespace {

// ECPrivateKey ::= SEQUENCE { version INTEGER (1), privateKey OCTET STRING, ... }; the decoder
// would also take other key structures, such as PKCS #8.
bool LooksLikeSec1(std::string_view der) {
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  ASN1_SEQUENCE_ANY* items = d2i_ASN1_SEQUENCE_ANY(nullptr, &data, static_cast<long>(der.size()));
  if (items == nullptr) return false;
  bool sec1 = sk_ASN1_TYPE_num(items) >= 2;
  if (sec1) {
    const ASN1_TYPE* version = sk_ASN1_TYPE_value(items, 0);
    const ASN1_TYPE* key = sk_ASN1_TYPE_value(items, 1);
    sec1 = version->type == V_ASN1_INTEGER && ASN1_INTEGER_get(version->value.integer) == 1 &&
           key->type == V_ASN1_OCTET_STRING;
  }
  sk_ASN1_TYPE_pop_free(items, ASN1_TYPE_free);
  return sec1;
}

}  // namespace

l10n::Result<std::shared_ptr<EVP_PKEY>> DecodeEcPrivateKey(std::string_view der) {
  if (!LooksLikeSec1(der)) {
    ERR_clear_error();
    return std::unexpected(l10n::Error::Plain("x509: not an SEC 1 EC private key"));
  }
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* ctx = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "EC",
                                                        EVP_PKEY_KEYPAIR, nullptr, nullptr);
  if (ctx == nullptr) return std::unexpected(LastError("no SEC 1 decoder"));
  const auto* data = reinterpret_cast<const unsigned char*>(der.data());
  std::size_t length = der.size();
  int ok = OSSL_DECODER_from_data(ctx, &data, &length);
  OSSL_DECODER_CTX_free(ctx);
  if (ok != 1 || key == nullptr) {
    EVP_PKEY_free(key);
    return std::unexpected(LastError("not an SEC 1 EC private key"));
  }
  ERR_clear_error();
  return Share(key);
}

l10n::Result<Owned<ASN1_INTEGER>> RandomSerial() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    return std::unexpected(LastError("no random bytes"));
  }
  Owned<BIGNUM> number(BN_bin2bn(bytes, sizeof bytes, nullptr));
  if (!number) return std::unexpected(LastError("no serial number"));
  Owned<ASN1_INTEGER> serial(BN_to_ASN1_INTEGER(number.get(), nullptr));
  if (!serial) return std::unexpected(LastError("no serial number"));
  return serial;
}

const EVP_MD* DigestFor(EVP_PKEY* key) {
  int bits = EVP_PKEY_get_bits(key);
  if (bits > 384) return EVP_sha512();
  if (bits > 256) return EVP_sha384();
  return EVP_sha256();
}

l10n::Result<std::string> SignAndEncode(X509* certificate, EVP_PKEY* key) {
  if (X509_sign(certificate, key, DigestFor(key)) <= 0) {
    return std::unexpected(LastError("signing failed"));
  }
  unsigned char* der = nullptr;
  int length = i2d_X509(certificate, &der);
  if (length <= 0) return std::unexpected(LastError("couldn't encode the certificate"));
  std::string bytes(reinterpret_cast<const char*>(der), length);
  OPENSSL_free(der);
  return bytes;
}

std::optional<base::Time> TimeOf(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return std::nullopt;
  return base::Time(std::chrono::seconds(timegm(&parts)));
}

std::int64_t UnixSeconds(base::Time time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace dravo::certs::crypto
