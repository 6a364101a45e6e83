#pragma once

// A response writer that keeps the response in memory: for answers composed before they are
// sent, and for driving handlers and steps without a connection.

#include <string>
#include <string_view>

#include "httpserver/response_writer.h"

namespace dravo::httpserver {

class MemoryWriter final : public ResponseWriter {
 public:
  traffic::Header& header() override { return header_; }
  traffic::Header& trailers() override { return trailers_; }
  void WriteHeader(int status) override {
    if (wrote_header_) return;
    wrote_header_ = true;
    status_ = status;
  }
  Task<l10n::Result<void>> Write(std::string_view data) override {
    WriteHeader(200);
    body_ += data;
    co_return l10n::Result<void>{};
  }
  Task<l10n::Result<void>> Flush() override {
    WriteHeader(200);
    flushed_ = true;
    co_return l10n::Result<void>{};
  }
  Task<l10n::Result<void>> Finish(std::string_view data) override {
    WriteHeader(200);
    body_ += data;
    finished_ = true;
    co_return l10n::Result<void>{};
  }
  Task<void> Abort() override {
    aborted_ = true;
    finished_ = true;
    co_return;
  }

  bool wrote_header() const override { return wrote_header_; }
  bool finished() const override { return finished_; }
  int status() const override { return status_; }

  const std::string& body() const { return body_; }
  bool flushed() const { return flushed_; }
  bool aborted() const { return aborted_; }

 private:
  traffic::Header header_;
  traffic::Header trailers_;
  std::string body_;
  int status_ = 0;
  bool wrote_header_ = false;
  bool flushed_ = false;
  bool finished_ = false;
  bool aborted_ = false;
};

}  // namespace dravo::httpserver
