#pragma once

// The one libcurl setup of the program's outbound clients: the library started once, and easy
// handles that raise no signals, speak only http and https and end their transfer as soon as a
// context is done. libcurl's header stays out: callers set their options in their .cpp files.

#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"

namespace dravo::libcurl {

// libcurl's CURL and curl_slist, named without its header.
using Handle = void;
struct HeaderNode;

// One easy handle, cleaned up with the object. The context must outlive every transfer.
class Easy {
 public:
  // Null when libcurl cannot make a handle.
  static std::unique_ptr<Easy> New(const base::Context& ctx);
  Easy(const Easy&) = delete;
  Easy& operator=(const Easy&) = delete;
  ~Easy();

  Handle* get() const { return handle_; }

 private:
  explicit Easy(Handle* handle) : handle_(handle) {}
  Handle* handle_;
};

// A list of request header lines for CURLOPT_HTTPHEADER, freed with the object.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(HeaderList&& other) noexcept : list_(other.list_) { other.list_ = nullptr; }
  HeaderList& operator=(HeaderList&&) = delete;
  ~HeaderList();

  void Append(const std::string& line);
  // The list for curl_easy_setopt; null when empty.
  HeaderNode* get() const { return list_; }

 private:
  HeaderNode* list_ = nullptr;
};

}  // namespace dravo::libcurl
