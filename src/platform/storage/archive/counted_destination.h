#pragma once

// A destination in front of another that counts and hashes the bytes the other accepted, so a
// written archive is known by its size and digest without reading it back.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "l10n/error.h"
#include "platform/storage/archive/zip_io.h"

struct evp_md_ctx_st;

namespace dravo::archive {

class CountedDestination {
 public:
  explicit CountedDestination(Destination next);
  ~CountedDestination();
  CountedDestination(const CountedDestination&) = delete;
  CountedDestination& operator=(const CountedDestination&) = delete;

  // Writes through this object, which must outlive it.
  Destination Through();
  std::int64_t Bytes() const { return bytes_; }
  // The SHA-256 of the accepted bytes as 64 lowercase hexadecimal digits.
  std::string Sum() const;

 private:
  l10n::Result<void> Write(std::string_view bytes);

  Destination next_;
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> digest_;
  std::int64_t bytes_ = 0;
};

}  // namespace dravo::archive
