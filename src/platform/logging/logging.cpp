/*
 * Turns each record into one line, JSON or plain text, and writes it to the standard error stream,
 * a daily file or both. A logger holds a shared handler, which owns the file descriptor and the
 * lock, and its own list of frames: the groups and fixed attributes gathered so far. Deriving a
 * logger copies the frames and shares the handler, so closing one stops the file output of all its
 * relatives. The whole line is built before the lock is taken. Opening a log creates today's file
 * first, then prunes older ones and reports that through the new logger.
 */
#include "platform/logging/logging.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>
#include <optional>

#include "base/json.h"
#include "base/quote.h"
#include "base/time.h"
#include "platform/safefs/safefs.h"

namespace dravo::logging {

namespace fs = std::filesystem;
using l10n::Result;

Value::Value(const std::vector<std::string>& items) {
  List list;
  list.reserve(items.size());
  for (const auto& item : items) list.emplace_back(item);
  v_ = std::move(list);
}

Value Value::Of(Group attrs) {
  Value v;
  v.v_ = std::move(attrs);
  return v;
}

Attr Group(std::string key, std::vector<Attr> attrs) {
  return Attr{std::move(key), Value::Of(std::move(attrs))};
}

namespace {

// Pruning recognises files by the same two parts that name them. After a change here, files with
// the former name would no longer match and would stay in the folder.
constexpr std::string_view kPrefix = "varnholt-dravo-";
constexpr std::string_view kSuffix = ".log";

// Declared ahead because values and attributes call each other for nested groups.
void WriteValue(base::json::Writer& w, const Value& value);

// Writes members without braces; the caller opens and closes the object. That lets the same code
// fill both a group and the record itself.
void WriteAttrs(base::json::Writer& w, const Attrs& attrs) {
  for (const auto& attr : attrs) {
    w.Key(attr.key);
    WriteValue(w, attr.value);
  }
}

void WriteValue(base::json::Writer& w, const Value& value) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          w.Null();
        } else if constexpr (std::is_same_v<T, bool>) {
          w.Bool(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.Int(v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          w.Uint(v);
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no NaN or infinities: such values are written as text.
          if (std::isfinite(v)) {
            w.Double(v);
          } else {
            w.String(std::isnan(v) ? "NaN" : (v > 0 ? "+Inf" : "-Inf"));
          }
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.String(v);
        } else if constexpr (std::is_same_v<T, Value::List>) {
          w.BeginArray();
          for (const auto& item : v) WriteValue(w, item);
          w.EndArray();
        } else {
          w.BeginObject();
          WriteAttrs(w, v);
          w.EndObject();
        }
      },
      value.get());
}

// Local time in RFC 3339 with up to nine fraction digits and the zone offset ("Z" at zero).
std::string LocalTime(base::Time t) {
  auto since = t.time_since_epoch();
  // Rounding down, not towards zero, keeps the fraction from going negative before 1970: -0.25 s
  // becomes second -1 plus 0.75 s.
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  auto nanos = (since - secs).count();
  std::time_t seconds = secs.count();
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // The padding keeps the leading zeros that carry the place value: 50000000 ns gives
    // "050000000", trimmed to "05". The trimming ends because nanos isn't zero.
    std::string digits = fmt::format("{:09}", nanos);
    while (digits.back() == '0') digits.pop_back();
    out += '.' + digits;
  }
  long offset = tm.tm_gmtoff;
  if (offset == 0) return out + 'Z';
  // The sign is taken off first, or both quotients could carry a minus. An offset of -12600 s
  // gives 3 and 210 % 60 = 30, so "-03:30".
  char sign = offset < 0 ? '-' : '+';
  offset = std::labs(offset);
  return out + fmt::format("{}{:02}:{:02}", sign, offset / 3600, offset / 60 % 60);
}

// Local time in RFC 3339 with milliseconds, for text records.
std::string TextTime(base::Time t) {
  auto since = t.time_since_epoch();
  auto secs = std::chrono::floor<std::chrono::seconds>(since);
  // Finer digits are cut, not rounded, so 0.9996 s stays ".999" and can't spill into the next
  // second.
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - secs).count();
  std::time_t seconds = secs.count();
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  long offset = tm.tm_gmtoff;
  if (offset == 0) return out + 'Z';
  char sign = offset < 0 ? '-' : '+';
  offset = std::labs(offset);
  return out + fmt::format("{}{:02}:{:02}", sign, offset / 3600, offset / 60 % 60);
}

std::string TextValue(const Value& value) {
  std::string text;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          text = "<nil>";
        } else if constexpr (std::is_same_v<T, bool>) {
          text = v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::string>) {
          text = v;
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                             std::is_same_v<T, double>) {
          text = fmt::format("{}", v);
        } else {
          // Lists and groups appear as JSON inside the text line; the double quotes in that JSON
          // make the check below quote the whole value.
          base::json::Writer w;
          WriteValue(w, value);
          auto json = std::move(w).Finish();
          text = json ? *json : std::string();
        }
      },
      value.get());
  // The check runs on the finished text, whatever the kind of value. Bytes are compared as
  // unsigned, so those of non-ASCII UTF-8 letters don't count as control characters and need no
  // quotes.
  bool quote = text.empty();
  for (unsigned char c : text) {
    if (c <= ' ' || c == '"' || c == '=' || c == 0x7f) quote = true;
  }
  return quote ? base::Quote(text) : text;
}

// Each attribute brings its own leading space, so calls can follow one another on the same line.
// With prefix "store.", ms = 1.5 adds " store.ms=1.5".
void WriteText(std::string& line, const std::string& prefix, const Attrs& attrs) {
  for (const auto& attr : attrs) {
    line += ' ';
    line += prefix + attr.key + '=' + TextValue(attr.value);
  }
}

std::string FileName(base::Time t) {
  std::time_t seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  return fmt::format("{}{:04}-{:02}-{:02}{}", kPrefix, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     kSuffix);
}

// Local midnight of the date in a log file's name, when the name is one of the family.
std::optional<base::Time> DateOf(std::string_view name) {
  // The exact length rules out names with anything extra and keeps the fixed positions used below
  // within the name.
  if (name.size() != kPrefix.size() + 10 + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  std::string_view date = name.substr(kPrefix.size(), 10);
  // Only digits and the two dashes get through, so the stoi calls below can't throw.
  for (std::size_t i = 0; i < date.size(); ++i) {
    bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : !std::isdigit(static_cast<unsigned char>(date[i]))) {
      return std::nullopt;
    }
  }
  int y = std::stoi(std::string(date.substr(0, 4)));
  unsigned m = static_cast<unsigned>(std::stoi(std::string(date.substr(5, 2))));
  unsigned d = static_cast<unsigned>(std::stoi(std::string(date.substr(8, 2))));
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  // Needed before mktime, which would accept an impossible day and shift it: 30 February 2020
  // would become 1 March.
  if (!ymd.ok()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = static_cast<int>(m) - 1;
  tm.tm_mday = static_cast<int>(d);
  // Lets the library work out whether summer time applies on that date; a fixed 0 could put
  // midnight an hour off.
  tm.tm_isdst = -1;
  std::time_t midnight = ::mktime(&tm);
  if (midnight == -1) return std::nullopt;
  return base::Time{std::chrono::seconds{midnight}};
}

// Both members can be filled at once: deletion goes on after a failure, and only the first error
// is kept.
struct Pruned {
  std::vector<std::string> deleted;
  std::optional<l10n::Error> error;
};

// Deletes log files that are too old, then the oldest of the rest until the total fits. Files are
// judged by the date in their names, not by when they were last written.
Pruned Prune(const fs::path& folder, std::chrono::nanoseconds max_age, std::int64_t max_total,
             const fs::path& current, base::Time now) {
  struct Entry {
    fs::path path;
    base::Time date;
    std::int64_t size;
  };
  Pruned result;
  std::vector<Entry> files;
  std::int64_t total = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    result.error = l10n::Error::Os("open", folder.string(), ec.value());
    return result;
  }
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    fs::path path = it->path();
    auto info = safefs::Lstat(path);
    // Folders are passed over even when named like a log, and so are entries whose details can't
    // be read.
    if (!info || info->IsDir()) continue;
    auto date = DateOf(path.filename().string());
    if (!date) continue;
    files.push_back({path, *date, info->size});
    total += info->size;
  }
  // After a broken listing the total and the order are incomplete, so nothing is deleted.
  if (ec) {
    result.error = l10n::Error::Os("readdir", folder.string(), ec.value());
    return result;
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const Entry& a, const Entry& b) { return a.date < b.date; });
  // Age counts from the local midnight that begins the file's day. With 14 days and now the 15th
  // at 10:00, the cutoff is the 1st at 10:00: the file of the 1st goes, that of the 2nd stays.
  base::Time cutoff = now - max_age;
  for (const auto& file : files) {
    // Today's file is spared, yet its size is in the total, so a large one can push out all the
    // older ones.
    if (file.path == current) continue;
    // The total shrinks with each deletion, so the size rule stops as soon as the limit is met:
    // sizes 60, 50 and 40 against 100 make 150, and removing the first leaves 90.
    if (!(file.date < cutoff) && total <= max_total) continue;
    if (::unlink(file.path.c_str()) != 0) {
      // The size of a file that can't be removed stays in the total, so newer files may have to go
      // instead.
      if (!result.error) result.error = l10n::Error::Os("remove", file.path.string(), errno);
      continue;
    }
    total -= file.size;
    result.deleted.push_back(file.path.filename().string());
  }
  return result;
}

// A write may take only part of the bytes, so the rest is sent in another pass; a call interrupted
// by a signal is repeated.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a record that can't be written is dropped
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// The writers of one log and the lock that keeps its lines whole.
class Handler {
 public:
  Handler(Level level, bool console, int file) : level_(level), console_(console), file_(file) {}

  // Set just after construction, before another logger can share the handler, and read without the
  // lock from then on; the same holds for path.
  bool text = false;
  ~Handler() {
    if (file_ >= 0) ::close(file_);
  }

  Level level() const { return level_; }

  void Write(std::string_view line) {
    // One lock spans both outputs, so lines of different threads don't mix and come in the same
    // order in each. It also keeps Close from taking the descriptor away in the middle of a line.
    std::lock_guard lock(mutex_);
    if (console_) WriteAll(STDERR_FILENO, line);
    if (file_ >= 0) WriteAll(file_, line);
  }

  Result<void> Close(const fs::path& file) {
    std::lock_guard lock(mutex_);
    if (file_ < 0) return {};
    int fd = file_;
    // Cleared before the close, so that neither a second call nor the destructor closes the same
    // number again, even after a failure; by then it could belong to another file.
    file_ = -1;
    if (::close(fd) != 0) return std::unexpected(l10n::Error::Os("close", file.string(), errno));
    return {};
  }

  fs::path path;

 private:
  std::mutex mutex_;
  Level level_;
  bool console_;
  int file_;
};

// Counts up from the nearest named level below: -1 is DEBUG plus 3, so "DEBUG+3". Only levels
// under DEBUG have a negative distance.
std::string LevelName(Level level) {
  auto name = [](std::string_view base, int distance) {
    if (distance == 0) return std::string(base);
    return fmt::format("{}{:+d}", base, distance);
  };
  if (level < kInfo) return name("DEBUG", level - kDebug);
  if (level < kWarn) return name("INFO", level - kInfo);
  if (level < kError) return name("WARN", level - kWarn);
  return name("ERROR", level - kError);
}

Level ParseLevel(std::string_view text) {
  std::string_view name = text;
  int offset = 0;
  if (std::size_t sign = text.find_first_of("+-"); sign != std::string_view::npos) {
    name = text.substr(0, sign);
    std::string_view number = text.substr(sign + 1);
    if (number.empty()) return kInfo;
    int value = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The number must be used up to its end. A bad one discards the name too: "error+x" is info,
    // not error.
    if (ec != std::errc() || end != number.data() + number.size()) return kInfo;
    offset = text[sign] == '-' ? -value : value;
  }
  std::string upper(name);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "DEBUG") return kDebug + offset;
  if (upper == "INFO") return kInfo + offset;
  if (upper == "WARN") return kWarn + offset;
  if (upper == "ERROR") return kError + offset;
  return kInfo;
}

Result<Logger> Logger::New(const fs::path& folder, Level level, bool console,
                           std::chrono::nanoseconds max_age, std::int64_t max_total) {
  base::Time now = base::Now();
  int file = -1;
  fs::path path;
  if (!folder.empty()) {
    // The name is chosen once: records written after midnight still go to the file of the day the
    // log was opened.
    path = folder / FileName(now);
    // Appending lets several openings of the same day's file add to it without overwriting. A
    // symbolic link under that name is refused, child programs don't inherit the descriptor, and a
    // newly created file is open to its owner only.
    file = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
      return std::unexpected(l10n::Error::Wrap(l10n::Error::Os("open", path.string(), errno),
                                               "platform.logging.error.open-log-file",
                                               {{"path", path.string()}}));
    }
  }
  Logger logger;
  logger.handler_ = std::make_shared<Handler>(level, console, file);
  logger.handler_->path = path;
  // Pruning comes after the open, so its outcome can be logged. A failure here is only a warning;
  // the logger is returned all the same.
  if (!folder.empty()) {
    if (max_age <= std::chrono::nanoseconds::zero()) max_age = kDefaultMaxAge;
    if (max_total <= 0) max_total = kDefaultMaxTotal;
    Pruned pruned = Prune(folder, max_age, max_total, path, now);
    if (!pruned.deleted.empty()) logger.Info("old logs deleted", {{"files", pruned.deleted}});
    if (pruned.error) logger.Warn("delete old logs", {{"error", *pruned.error}});
  }
  return logger;
}

Logger Logger::Text(Level level) {
  Logger logger;
  logger.handler_ = std::make_shared<Handler>(level, true, -1);
  logger.handler_->text = true;
  return logger;
}

bool Logger::Enabled(Level level) const { return handler_ && level >= handler_->level(); }

void Logger::Log(Level level, std::string_view msg, const Attrs& attrs,
                 std::source_location where) const {
  if (!Enabled(level)) return;
  if (handler_->text) {
    std::string line = TextTime(base::Now()) + " " + LevelName(level) + " " + std::string(msg);
    // The prefix grows frame by frame, so earlier attributes keep the shorter one: a=1, then group
    // "store" with b=2 and a call with ms=3 give " a=1 store.b=2 store.ms=3".
    std::string prefix;
    for (const auto& frame : frames_) {
      if (!frame.group.empty()) prefix += frame.group + '.';
      WriteText(line, prefix, frame.attrs);
    }
    WriteText(line, prefix, attrs);
    handler_->Write(line + "\n");
    return;
  }
  base::json::Writer w;
  w.BeginObject();
  w.Key("time");
  w.String(LocalTime(base::Now()));
  w.Key("level");
  w.String(LevelName(level));
  // The handler's threshold decides, not the record's level: a log opened at debug gives the
  // source with its warnings too.
  if (handler_->level() < -3) {
    w.Key("source");
    w.BeginObject();
    w.Key("function");
    w.String(where.function_name());
    w.Key("file");
    w.String(where.file_name());
    w.Key("line");
    w.Int(where.line());
    w.EndObject();
  }
  w.Key("msg");
  w.String(msg);
  // A group is written only when something will be inside it.
  std::size_t last_used = attrs.empty() ? 0 : frames_.size() - 1;
  // Finds the innermost frame with fixed attributes; groups after it stay unopened. When the call
  // brings attributes, last_used is already the last frame. There is always the top-level frame,
  // so size() - 1 can't wrap.
  for (std::size_t i = frames_.size(); i-- > 0;) {
    if (!frames_[i].attrs.empty()) {
      last_used = std::max(last_used, i);
      break;
    }
  }
  // Frame 0 writes straight into the record; each later one opens an object inside the one before.
  // The call's own attributes land in the innermost, and the count tells how many to close.
  std::size_t opened = 0;
  for (std::size_t i = 0; i <= last_used; ++i) {
    if (i > 0) {
      w.Key(frames_[i].group);
      w.BeginObject();
      ++opened;
    }
    WriteAttrs(w, frames_[i].attrs);
  }
  if (!attrs.empty()) WriteAttrs(w, attrs);
  while (opened-- > 0) w.EndObject();
  w.EndObject();
  auto line = std::move(w).Finish();
  if (!line) return;
  *line += '\n';
  handler_->Write(*line);
}

Logger Logger::With(Attrs attrs) const {
  Logger derived = *this;
  // The attributes join the group opened last: those given before WithGroup stay outside it, those
  // given after go inside. The logger called on is unchanged.
  auto& fixed = derived.frames_.back().attrs;
  fixed.insert(fixed.end(), std::make_move_iterator(attrs.begin()),
               std::make_move_iterator(attrs.end()));
  return derived;
}

Logger Logger::WithGroup(std::string name) const {
  Logger derived = *this;
  // An empty name adds no frame, so later attributes stay at the current level.
  if (!name.empty()) derived.frames_.push_back(Frame{std::move(name), {}});
  return derived;
}

Result<void> Logger::Close() const {
  if (!handler_) return {};
  return handler_->Close(handler_->path);
}

}  // namespace dravo::logging
