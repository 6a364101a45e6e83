#include "platform/monitoringreport/values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/strings.h"
#include "l10n/format.h"
#include "l10n/lang.h"

namespace dravo::monitoringreport {
namespace {

constexpr std::string_view kKey = "platform.monitoringreport.";

std::string Key(std::string_view name) { return std::string(kKey) + std::string(name); }

// The entry at `index` of a comma-separated catalogue list, trimmed; empty when too short.
std::string Entry(std::string_view list, unsigned index) {
  for (unsigned i = 0;; ++i) {
    std::size_t comma = list.find(',');
    if (i == index) return std::string(base::TrimSpace(list.substr(0, comma)));
    if (comma == std::string_view::npos) return {};
    list.remove_prefix(comma + 1);
  }
}

// Shares are shown to one decimal, halves away from zero.
double RoundedShare(std::int64_t part, std::int64_t whole) {
  return std::round(Share(part, whole) * 1000) / 10;
}

}  // namespace

Formatter::Formatter(std::string_view language, const htmlreport::ZonedTime& generated)
    : shared_(htmlreport::NewFormatterIn(language, generated)) {}

std::string Formatter::T(std::string_view key, const l10n::Args& args) const {
  return l10n::InLang(Language(), key, args);
}

std::chrono::year_month_day Formatter::DayOf(base::Time t) const {
  return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(shared_.Local(t)));
}

std::string Formatter::DayNumber(base::Time t) const {
  return std::to_string(static_cast<unsigned>(DayOf(t).day()));
}

std::string Formatter::Month(base::Time t) const {
  unsigned month = static_cast<unsigned>(DayOf(t).month());
  std::string name = Entry(T(Key("months-short")), month - 1);
  return name.empty() ? std::to_string(month) : name;
}

std::string Formatter::Short(base::Time t) const {
  return T(Key("day-short"), {{"day", DayNumber(t)}, {"month", Month(t)}});
}

std::string Formatter::Weekday(base::Time t) const {
  std::chrono::weekday day(std::chrono::floor<std::chrono::days>(shared_.Local(t)));
  return T(Key("weekday-day"),
           {{"weekday", Entry(T(Key("weekdays")), day.c_encoding())}, {"day", DayNumber(t)}});
}

std::string Formatter::Stamp(base::Time t) const { return Short(t) + ", " + shared_.Seconds(t); }

std::string Formatter::Minute(base::Time t) const { return Short(t) + ", " + shared_.Clock(t); }

bool Formatter::SameDay(base::Time a, base::Time b) const { return DayOf(a) == DayOf(b); }

std::string Formatter::Span(base::Time from, base::Time to) const {
  if (SameDay(from, to)) return Minute(from) + " \u2014 " + shared_.Clock(to);
  return Minute(from) + " \u2014 " + Minute(to);
}

std::string Formatter::Days(base::Time from, base::Time to) const {
  if (SameDay(from, to)) return Short(from);
  auto a = DayOf(from);
  auto b = DayOf(to);
  if (a.year() == b.year() && a.month() == b.month()) {
    return T(Key("day-range"),
             {{"from", DayNumber(from)}, {"to", DayNumber(to)}, {"month", Month(from)}});
  }
  return Short(from) + " \u2014 " + Short(to);
}

std::string Percent(const Formatter& f, double x, int digits) {
  digits = std::max(digits, 0);
  double scale = std::pow(10.0, digits);
  double scaled = scale * (100 * x);
  // A share such as 29/100 lands a hair below its exact value in binary; cutting that down
  // would show 28.99 for 29, so only a real shortfall counts.
  double cut = std::floor(scaled + 1e-9 * std::max(1.0, std::fabs(scaled))) / scale;
  return f.T(Key("percent"), {{"value", l10n::Decimal(f.Language(), digits, cut)}});
}

std::string Availability(const Formatter& f, double x) {
  if (x >= 1) return f.T(Key("percent"), {{"value", "100"}});
  // Below one never reads 100, however close.
  return Percent(f, std::min(x, 0.9999), 2);
}

std::string ShareOf(const Formatter& f, std::int64_t part, std::int64_t whole) {
  return f.T(Key("percent"),
             {{"value", l10n::Decimal(f.Language(), 1, RoundedShare(part, whole))}});
}

std::string BarWidth(std::int64_t part, std::int64_t whole) {
  return fmt::format("width:{:.1f}%", RoundedShare(part, whole));
}

double Share(std::int64_t part, std::int64_t whole) {
  return whole == 0 ? 0 : static_cast<double>(part) / static_cast<double>(whole);
}

std::string Ms(const Formatter& f, double x) {
  if (!std::isfinite(x)) return "\u2014";
  return l10n::FormatInteger(f.Language(), static_cast<std::int64_t>(std::round(x)));
}

std::string Duration(const Formatter& f, std::chrono::nanoseconds d, bool full) {
  double seconds = std::round(std::chrono::duration<double>(d).count());
  auto total = static_cast<std::int64_t>(std::max(seconds, 0.0));
  std::int64_t hours = total / 3600;
  std::int64_t minutes = total % 3600 / 60;
  std::int64_t rest = total % 60;
  std::vector<std::string> parts;
  if (hours > 0) parts.push_back(f.T(Key("hours-unit"), {{"count", hours}}));
  if (minutes > 0 || (hours > 0 && full)) {
    parts.push_back(f.T(Key("minutes-unit"), {{"count", minutes}}));
  }
  if (parts.empty() || full) {
    std::string count = parts.empty() ? std::to_string(rest) : fmt::format("{:02}", rest);
    parts.push_back(f.T(Key("seconds-unit"), {{"count", count}}));
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

std::string ServerName(std::string_view server) {
  std::size_t colon = server.rfind(':');
  if (colon == std::string_view::npos) return std::string(server);
  std::string_view host = server.substr(0, colon);
  std::string_view port = server.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::string(server);
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string_view::npos) {
    return std::string(server);  // a bare IPv6 address has no port
  }
  if (port != "443" && port != "80") return std::string(server);
  return std::string(host);
}

htmlreport::Html Servers(const Formatter& f, const std::vector<std::string>& servers) {
  if (servers.empty()) {
    return htmlreport::Html::Trusted(
        "<span class=\"muted\">" + htmlreport::Text(f.T(Key("server-unknown"))).str() + "</span>");
  }
  std::vector<std::string> names;
  names.reserve(servers.size());
  for (const auto& server : servers) names.push_back(ServerName(server));
  return htmlreport::CodeList(names);
}

std::string_view ToneOf(std::string_view grade) {
  if (grade == "low") return "bad";
  if (grade == "fair") return "warn";
  if (grade == "normal") return "ok";
  return "muted";
}

}  // namespace dravo::monitoringreport
