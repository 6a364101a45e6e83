#pragma once

// The program's log: one JSON object per line in a daily file of the per-user log folder and, in
// development mode, on the standard error stream. Messages are short lowercase English phrases
// with named attributes, never catalogue texts, and never a secret.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "l10n/error.h"

namespace dravo::logging {

using Level = int;
inline constexpr Level kDebug = -4;
inline constexpr Level kInfo = 0;
inline constexpr Level kWarn = 4;
inline constexpr Level kError = 8;

inline constexpr std::chrono::hours kDefaultMaxAge{14 * 24};
inline constexpr std::int64_t kDefaultMaxTotal = std::int64_t{128} << 20;

struct Attr;

// An attribute value: written as the JSON value of its kind; an error as its text, a list as an
// array, a group as a nested object.
class Value {
 public:
  using List = std::vector<Value>;
  using Group = std::vector<Attr>;

  Value() = default;
  Value(bool v) : v_(v) {}
  template <std::signed_integral T>
  Value(T v) : v_(static_cast<std::int64_t>(v)) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) Value(T v) : v_(static_cast<std::uint64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const std::filesystem::path& v) : v_(v.string()) {}
  Value(const l10n::Error& e) : v_(e.Message()) {}
  // Durations as whole nanoseconds.
  template <class R, class P>
  Value(std::chrono::duration<R, P> d)
      : v_(static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(d).count())) {}
  Value(const std::vector<std::string>& items);
  Value(List items) : v_(std::move(items)) {}

  static Value Of(Group attrs);

  using Variant = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double,
                               std::string, List, Group>;
  const Variant& get() const { return v_; }

 private:
  Variant v_;
};

struct Attr {
  std::string key;
  Value value;
};

// A nested object of attributes under one key.
Attr Group(std::string key, std::vector<Attr> attrs);

using Attrs = std::vector<Attr>;

class Handler;

class Logger {
 public:
  // A logger that discards every record.
  Logger() = default;

  // Opens the log: the daily file "varnholt-dravo-YYYY-MM-DD.log" in `folder` (none when the
  // folder is empty) and the standard error stream when `console` is set. Old log files are
  // pruned to `max_age` and `max_total` bytes (zero or less: the defaults), sparing today's.
  static l10n::Result<Logger> New(const std::filesystem::path& folder, Level level, bool console,
                                  std::chrono::nanoseconds max_age = {},
                                  std::int64_t max_total = 0);

  // Plain text on the standard error stream, one record a line: the local time with
  // milliseconds, the level, the message and the attributes as key=value, a value quoted when
  // it is empty or holds blanks, quotes, "=" or control characters. No file, no source lines.
  static Logger Text(Level level);

  void Log(Level level, std::string_view msg, const Attrs& attrs = {},
           std::source_location where = std::source_location::current()) const;
  void Debug(std::string_view msg, const Attrs& attrs = {},
             std::source_location where = std::source_location::current()) const {
    Log(kDebug, msg, attrs, where);
  }
  void Info(std::string_view msg, const Attrs& attrs = {},
            std::source_location where = std::source_location::current()) const {
    Log(kInfo, msg, attrs, where);
  }
  void Warn(std::string_view msg, const Attrs& attrs = {},
            std::source_location where = std::source_location::current()) const {
    Log(kWarn, msg, attrs, where);
  }
  void Error(std::string_view msg, const Attrs& attrs = {},
             std::source_location where = std::source_location::current()) const {
    Log(kError, msg, attrs, where);
  }
  bool Enabled(Level level) const;

  // Derived loggers share the writers: one with fixed attributes, one whose later attributes
  // go into a nested object.
  Logger With(Attrs attrs) const;
  Logger WithGroup(std::string name) const;

  // Closes the log file, if any.
  l10n::Result<void> Close() const;

 private:
  struct Frame {
    std::string group;  // empty for the top level
    Attrs attrs;
  };

  std::shared_ptr<Handler> handler_;
  std::vector<Frame> frames_{Frame{}};
};

// "debug", "info", "warn", "error" in any letter case, optionally followed by "+" or "-" and a
// whole number; anything else is info.
Level ParseLevel(std::string_view text);
// "DEBUG", "INFO", "WARN", "ERROR", or the lower name with the distance ("INFO+2").
std::string LevelName(Level level);

}  // namespace dravo::logging
