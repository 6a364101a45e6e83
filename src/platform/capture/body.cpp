#include "platform/capture/body.h"

#include <algorithm>

#include "platform/capture/decode.h"

namespace dravo::capture {

Body::Body(Options options) : options_(std::move(options)) {
  if (options_.inline_limit < 1) options_.inline_limit = kDefaultInlineLimit;
  if (options_.stored_limit < options_.inline_limit) options_.stored_limit = kDefaultStoredLimit;
}

Body::~Body() {
  if (file_) Abandon();
}

std::size_t Body::Write(std::string_view bytes) {
  if (finished_) return bytes.size();
  size_ += static_cast<std::int64_t>(bytes.size());
  if (file_) {
    Store(bytes);
    return bytes.size();
  }
  auto room = static_cast<std::size_t>(
      std::max<std::int64_t>(options_.inline_limit - static_cast<std::int64_t>(head_.size()), 0));
  if (bytes.size() <= room) {
    head_.append(bytes);
    head_length_ = head_.size();
    return bytes.size();
  }
  head_.append(bytes.substr(0, room));
  head_length_ = head_.size();
  if (Spill()) Store(bytes.substr(room));
  return bytes.size();
}

void Body::Reserve(std::int64_t expected) {
  if (finished_ || file_ || expected <= 0) return;
  head_.reserve(static_cast<std::size_t>(std::min(expected, options_.inline_limit)));
}

bool Body::Spill() {
  if (!options_.spool || options_.name.empty() || unusable_) return false;
  auto file = options_.spool->Create(options_.name);
  if (!file) {
    unusable_ = true;
    return false;
  }
  file_ = std::move(*file);
  Store(head_);
  return file_ != nullptr;
}

void Body::Store(std::string_view bytes) {
  if (!file_ || written_ >= options_.stored_limit) return;
  auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(bytes.size()),
                                                           options_.stored_limit - written_));
  if (n == 0) return;
  if (!file_->Write(bytes.substr(0, n))) {
    Abandon();
    return;
  }
  written_ += static_cast<std::int64_t>(n);
}

void Body::Abandon() {
  if (file_) (void)file_->Close();
  file_.reset();
  written_ = 0;
  unusable_ = true;
  options_.spool->Remove(options_.name);
}

bool Body::Truncated() const {
  if (overflow_) return true;
  std::int64_t kept = (file_ || kept_file_) ? written_ : static_cast<std::int64_t>(head_length_);
  return kept < size_;
}

traffic::Body Body::Result(std::string_view content_type, std::string_view content_coding) {
  finished_ = true;
  traffic::Body out;
  if (size_ == 0) {
    out.storage = traffic::kStorageEmpty;
    out.media_type.kind = traffic::kKindEmpty;
    return out;
  }
  out.storage = traffic::kStorageInline;
  if (file_) {
    auto closed = file_->Close();
    file_.reset();
    if (closed) {
      kept_file_ = true;
      out.storage = traffic::kStorageFile;
      out.ref = options_.name;
    } else {
      written_ = 0;
      options_.spool->Remove(options_.name);
    }
  }
  const bool complete = out.storage == traffic::kStorageInline && !Truncated();
  out.inline_bytes = std::move(head_);
  head_.clear();
  std::int64_t limit = options_.inline_limit;
  if (complete && limit < kDecodeLimit) limit = kDecodeLimit;
  if (auto decoded = Decode(out.inline_bytes, content_coding, complete, limit)) {
    out.inline_bytes = std::move(decoded->bytes);
    if (complete && decoded->cut) overflow_ = true;
  }
  std::string_view sample = out.inline_bytes;
  out.media_type = traffic::DetectMediaType(content_type, sample.substr(0, kSampleSize));
  out.size = size_;
  return out;
}

std::string FileName(const traffic::ID& id, std::string_view part) {
  std::string name = id.String();
  name += '.';
  name += part;
  return name;
}

}  // namespace dravo::capture
