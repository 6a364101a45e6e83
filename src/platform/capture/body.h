#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "domain/traffic/body.h"
#include "domain/traffic/vocabulary.h"
#include "platform/capture/spool.h"

namespace dravo::capture {

inline constexpr std::int64_t kDefaultInlineLimit = 256 * 1024;
inline constexpr std::int64_t kDefaultStoredLimit = 50 * 1024 * 1024;
// Complete bodies are decoded for display up to this size (or the inline limit when larger).
inline constexpr std::int64_t kDecodeLimit = 8 * 1024 * 1024;
// How many leading decoded bytes decide the media type.
inline constexpr std::size_t kSampleSize = 512;

struct Options {
  std::string name{};              // the body file to spill into; empty: never spill
  std::int64_t inline_limit = 0;   // below 1: kDefaultInlineLimit
  std::int64_t stored_limit = 0;   // below the inline limit: kDefaultStoredLimit
  std::shared_ptr<Spool> spool{};  // none: never spill
};

// Records one body while it streams past: counts every byte, keeps the first ones in memory and
// spills into a body file once the body outgrows memory, without ever failing the stream. One
// thread at a time writes to it and takes its result.
class Body {
 public:
  explicit Body(Options options);
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;
  // A spill whose result was never taken is closed and removed: nothing refers to it.
  ~Body();

  // Always takes every byte; ignored once the result was taken.
  std::size_t Write(std::string_view bytes);
  // Makes room in memory for a body of that announced size (up to the inline limit) before it
  // arrives, so that a large body is not copied again and again while its head grows.
  void Reserve(std::int64_t expected);

  std::int64_t Size() const { return size_; }
  std::int64_t StoredLimit() const { return options_.stored_limit; }
  std::int64_t InlineLimit() const { return options_.inline_limit; }
  // Fewer bytes are kept than passed, or the decoded copy of a complete body was cut.
  bool Truncated() const;

  // Ends recording and describes the body. Inline bytes are decoded when their coding allows;
  // a body file keeps the raw bytes as they came.
  traffic::Body Result(std::string_view content_type, std::string_view content_coding);

 private:
  bool Spill();
  void Store(std::string_view bytes);
  void Abandon();

  Options options_;
  std::string head_;
  std::size_t head_length_ = 0;  // of the head, also once it was handed over
  std::int64_t size_ = 0;
  std::unique_ptr<SpoolFile> file_;
  bool kept_file_ = false;  // the spill was closed whole and is the body's storage
  std::int64_t written_ = 0;
  bool unusable_ = false;
  bool finished_ = false;
  bool overflow_ = false;
};

// The body file of one part ("request", "response", "upstream") of an exchange.
std::string FileName(const traffic::ID& id, std::string_view part);

}  // namespace dravo::capture
