#pragma once

// Reading one JSON value from consecutive pieces of text, for readers that must not hold a
// whole body in memory.

#include <memory>
#include <string_view>

#include "base/json.h"

namespace dravo::base::json {

// Delivers the events of one value as its pieces arrive (pieces of strings and numbers joined).
class StreamScanner {
 public:
  struct Options {
    // Bytes that are not UTF-8 pass through inside strings and keys instead of failing.
    bool allow_invalid_utf8 = false;
  };

  explicit StreamScanner(Events& events, Options options);
  explicit StreamScanner(Events& events) : StreamScanner(events, Options()) {}
  ~StreamScanner();
  StreamScanner(const StreamScanner&) = delete;
  StreamScanner& operator=(const StreamScanner&) = delete;

  // Takes the next piece. False once the text can no longer be one value followed by white
  // space (a syntax error, nesting deeper than kMaxNesting, or anything after the value); later
  // calls then do nothing.
  bool Write(std::string_view piece);
  // Ends the input: true when exactly one value followed only by white space was read.
  bool Finish();
  // Whether reading stopped at a value nested deeper than kMaxNesting.
  bool TooDeep() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dravo::base::json
