// The Secret Service of the desktop session through libsecret.

#include <libsecret/secret.h>

#include "platform/keychain/keychain.h"

namespace dravo::keychain {
namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = {"org.varnholt.Dravo.Secret",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

Error Failure(GError* error) {
  std::string text = error && error->message ? error->message : "secret service failure";
  if (error) g_error_free(error);
  return Error::Plain("secret service: " + text);
}

class SecretServiceProvider final : public Provider {
 public:
  Result<std::string> Get(std::string_view service, std::string_view account) override {
    std::string s(service), a(account);
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(Schema(), nullptr, &error, "service", s.c_str(),
                                              "account", a.c_str(), nullptr);
    if (error) return std::unexpected(Failure(error));
    if (!text) return std::unexpected(kNotFound);
    std::string out(text);
    secret_password_free(text);
    return out;
  }

  Result<void> Set(std::string_view service, std::string_view account,
                   std::string_view text) override {
    std::string s(service), a(account), t(text);
    std::string label = s + ":" + a;
    GError* error = nullptr;
    gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             t.c_str(), nullptr, &error, "service", s.c_str(),
                                             "account", a.c_str(), nullptr);
    if (error || !ok) return std::unexpected(Failure(error));
    return {};
  }

  Result<void> Delete(std::string_view service, std::string_view account) override {
    std::string s(service), a(account);
    GError* error = nullptr;
    gboolean removed = secret_password_clear_sync(Schema(), nullptr, &error, "service", s.c_str(),
                                                  "account", a.c_str(), nullptr);
    if (error) return std::unexpected(Failure(error));
    if (!removed) return std::unexpected(kNotFound);
    return {};
  }
};

}  // namespace

std::unique_ptr<Provider> System() { return std::make_unique<SecretServiceProvider>(); }

}  // namespace dravo::keychain
