#include "platform/libcurl/easy.h"

#include <curl/curl.h>

#include <mutex>

namespace dravo::libcurl {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const base::Context*>(user)->Done() ? 1 : 0;
}

}  // namespace

std::unique_ptr<Easy> Easy::New(const base::Context& ctx) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return nullptr;
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<base::Context*>(&ctx));
  return std::unique_ptr<Easy>(new Easy(curl));
}

Easy::~Easy() { curl_easy_cleanup(handle_); }

HeaderList::~HeaderList() { curl_slist_free_all(reinterpret_cast<curl_slist*>(list_)); }

void HeaderList::Append(const std::string& line) {
  // On failure libcurl leaves the list as it was.
  if (curl_slist* next = curl_slist_append(reinterpret_cast<curl_slist*>(list_), line.c_str()))
    list_ = reinterpret_cast<HeaderNode*>(next);
}

}  // namespace dravo::libcurl
