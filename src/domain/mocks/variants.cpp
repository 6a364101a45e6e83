/*
 * Sorts recorded exchanges into groups that answered alike by growing a decision tree over their
 * request fields. Divide walks it depth first: a group with differing responses goes to BestField,
 * which has GroupBy partition it by one field after another, drops the fields that look like noise
 * and keeps the lowest Rank. Each part then recurses with one more condition. Samples are handled
 * as indexes into the caller's vector, and these stay ascending from SplitVariants down to the
 * finished variants, which the binary search in Of depends on.
 */
#include "domain/mocks/variants.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <tuple>

#include "base/utf8.h"
#include "domain/mocks/fields.h"
#include "domain/mocks/limits.h"

namespace dravo::mocks {
namespace {

using Fields = std::map<Field, std::vector<std::string>>;

struct Candidate {
  Field field;
  std::vector<std::string> values;               // one per group, in order of first appearance
  std::vector<std::vector<std::size_t>> groups;  // members per value, in member order
  // Groups whose members answered differently; BestField counts them once GroupBy has filled the
  // rest.
  std::size_t mixed = 0;
  int steps = 1;
};

bool IsWord(std::string_view value) {
  static const RE2 kWord("[A-Za-z][A-Za-z0-9_.:-]{0,31}");
  return RE2::FullMatch(value, kWord);
}

// Judges the last part of a name with its case, "_" and "-" removed, so "X-Request-ID" becomes
// "xrequestid" and is caught by its ending.
bool NoisyName(std::string_view name) {
  std::string_view rest = name;
  // A name that ends in "]" isn't cut here: "ts[3]" goes on whole and becomes "ts" when its index
  // is trimmed below.
  if (std::size_t cut = rest.find_last_of(".]");
      cut != std::string_view::npos && cut + 1 < rest.size()) {
    rest.remove_prefix(cut + 1);
  }
  while (!rest.empty() &&
         std::string_view("[]0123456789").find(rest.back()) != std::string_view::npos) {
    rest.remove_suffix(1);
  }
  std::string reduced;
  for (char c : rest) {
    if (c != '_' && c != '-') reduced += c;
  }
  reduced = base::utf8::ToLower(reduced);
  // The empty entry catches names of which trimming leaves nothing, such as "[0]".
  static constexpr std::array<std::string_view, 19> kExact = {
      "",     "ts",        "time",   "timestamp",   "nonce",  "hash",          "token",
      "sig",  "requestid", "reqid",  "traceid",     "spanid", "correlationid", "csrf",
      "salt", "rnd",       "random", "cachebuster", "cb"};
  if (std::find(kExact.begin(), kExact.end(), reduced) != kExact.end()) return true;
  // The prefix takes in "signature" and "signed" but also "signal_strength"; the three account
  // actions are exempt.
  if (reduced.starts_with("sign") && !reduced.starts_with("signin") &&
      !reduced.starts_with("signup") && !reduced.starts_with("signout")) {
    return true;
  }
  for (std::string_view suffix :
       {"timestamp", "nonce", "hash", "token", "requestid", "traceid", "signature"}) {
    if (reduced.ends_with(suffix)) return true;
  }
  return false;
}

bool UnixTime(std::string_view value) {
  if (value.size() != 10 && value.size() != 13) return false;
  std::string_view digits = value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return false;
  // Thirteen characters are read as milliseconds: 1700000000123 becomes 1700000000, which lies in
  // the accepted range of seconds.
  if (value.size() == 13) n /= 1000;
  return n >= 1000000000 && n < 4000000000;
}

bool Token(std::string_view value) {
  static const RE2 kToken("[A-Za-z0-9+/_.-]{20,}={0,2}");
  if (!RE2::FullMatch(value, kToken)) return false;
  bool lower = false, upper = false, digit = false;
  for (char c : value) {
    lower |= c >= 'a' && c <= 'z';
    upper |= c >= 'A' && c <= 'Z';
    digit |= c >= '0' && c <= '9';
  }
  // Asking for all three character classes keeps long lower-case slugs and plain digit runs from
  // counting as tokens.
  return lower && upper && digit;
}

bool ValidClock(int year, int month, int day, int hour, int minute, int second) {
  static constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it indexes kDays; this also rejects the 0 that MonthOf
  // returns for an unknown name.
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table holds the leap-year length of February, so other years need the 28: 2000 and 2024
  // allow day 29, 1900 doesn't.
  const int days = month == 2 && !leap ? 28 : kDays[static_cast<std::size_t>(month - 1)];
  return day <= days;
}

int MonthOf(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

// RFC 3339 with a zone; date and time joined by "T" or a blank without one; RFC 1123 with a
// zone name or a numeric zone. Fractional seconds may follow the seconds in each.
bool DateTime(std::string_view value) {
  static const RE2 kIso(
      R"((\d{4})-(\d{2})-(\d{2})(?:T| )(\d{2}):(\d{2}):(\d{2})(?:\.\d+)?(Z|[+-]\d{2}:\d{2})?)");
  static const RE2 kRfc1123(
      R"((?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{2}) ([A-Z][a-z]{2}) (\d{4}) (\d{2}):(\d{2}):(\d{2})(?:\.\d+)? ([A-Z]{3,5}|[+-]\d{4}))");
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string zone;
  if (RE2::FullMatch(value, kIso, &year, &month, &day, &hour, &minute, &second, &zone)) {
    // The match has fixed the first ten characters as the date, so index 10 exists and holds the
    // "T" or the blank.
    const char separator = value[10];
    // RFC 3339 needs "T" and a zone; the plain layouts have none.
    if (!zone.empty() && separator == ' ') return false;
    return ValidClock(year, month, day, hour, minute, second);
  }
  std::string month_name;
  if (RE2::FullMatch(value, kRfc1123, &day, &month_name, &year, &hour, &minute, &second, &zone)) {
    return ValidClock(year, MonthOf(month_name), day, hour, minute, second);
  }
  return false;
}

// Each pattern must cover the whole value. Sixteen hex digits are noise, while a short identifier
// such as "123e4567" stays usable.
bool NoisyValue(std::string_view value) {
  static const RE2 kUuid(
      "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  static const RE2 kHex("[0-9a-fA-F]{16,}");
  return RE2::FullMatch(value, kUuid) || RE2::FullMatch(value, kHex) || UnixTime(value) ||
         Token(value) || DateTime(value);
}

// True for a single member, and for none, since the loop then never reaches front().
bool SameResponse(const std::vector<VariantSample>& samples,
                  const std::vector<std::size_t>& members) {
  for (std::size_t m : members) {
    if (samples[m].response != samples[members.front()].response) return false;
  }
  return true;
}

// The members grouped by the field's value, or nothing when the field can't make a condition.
std::optional<Candidate> GroupBy(const std::vector<VariantSample>& samples,
                                 const std::vector<std::size_t>& members, const Field& field) {
  const Condition probe{field.source, field.name, ""};
  // A field is usable only if normalising leaves its name as it stands, so "$.mode" is refused
  // although "mode" would pass.
  if (!probe.Validate() || probe.Normalize().name != field.name) return std::nullopt;
  Candidate out{.field = field};
  for (std::size_t m : members) {
    auto it = samples[m].fields.find(field);
    // One member without the field, or with several values for it, rules the field out for the
    // whole group, as that member would fit no single branch.
    if (it == samples[m].fields.end() || it->second.size() != 1) return std::nullopt;
    const std::string& value = it->second.front();
    if (LongerThan(value, kMaxConditionValueLength)) return std::nullopt;
    // The linear search keeps values in order of first appearance and parallel to groups: "list",
    // "grid", "list" gives the groups {0, 2} and {1}.
    auto at = std::find(out.values.begin(), out.values.end(), value);
    if (at == out.values.end()) {
      out.values.push_back(value);
      out.groups.push_back({m});
    } else {
      out.groups[static_cast<std::size_t>(at - out.values.begin())].push_back(m);
    }
  }
  return out;
}

bool Noisy(const Candidate& c, std::size_t members) {
  if (NoisyName(c.field.name)) return true;
  // With three or more samples, a value that differs in each looks like a counter or an identifier
  // unless all values are words: 1, 2, 3 is noise, a, b, c is not. Two samples are too few to
  // tell.
  if (members > 2 && c.groups.size() == members &&
      !std::all_of(c.values.begin(), c.values.end(), IsWord)) {
    return true;
  }
  return std::any_of(c.values.begin(), c.values.end(), NoisyValue);
}

// Lower is better, compared from left to right; false sorts before true, so query fields come
// first. The view points into the candidate, which must outlive the tuple.
auto Rank(const Candidate& c) {
  return std::make_tuple(c.mixed, c.groups.size(), c.field.source != kSourceQuery, c.steps,
                         c.field.name.size(), std::string_view(c.field.name));
}

std::optional<Candidate> BestField(const std::vector<VariantSample>& samples,
                                   const std::vector<std::size_t>& members) {
  std::optional<Candidate> best;
  // The first member's fields are enough to try, because GroupBy refuses a field that any other
  // member lacks.
  for (const auto& [field, values] : samples[members.front()].fields) {
    auto candidate = GroupBy(samples, members, field);
    // A field with a single group separates nothing, and Divide would recurse on the same members.
    // This also keeps a field from being chosen twice along one branch.
    if (!candidate || candidate->groups.size() < 2 || Noisy(*candidate, members.size())) continue;
    for (const auto& group : candidate->groups) {
      if (!SameResponse(samples, group)) ++candidate->mixed;
    }
    if (field.source == kSourceBody) candidate->steps = BodyPathSteps(field.name).value_or(1);
    if (!best || Rank(*candidate) < Rank(*best)) best = std::move(candidate);
  }
  return best;
}

// Members must not be empty, as back() and front() are taken from it; SplitVariants returns early
// for no samples, and GroupBy creates a group only together with its first member.
void Divide(const std::vector<VariantSample>& samples, std::vector<std::size_t> members,
            const std::vector<Condition>& conditions, VariantSplit& out) {
  auto add = [&] {
    out.variants.push_back(
        {.conditions = conditions, .members = members, .sample = members.back()});
  };
  // Tested before the depth limit, so a uniform group at full depth isn't reported as unresolved.
  if (SameResponse(samples, members)) return add();
  if (conditions.size() >= kMaxVariantConditions) {
    out.unresolved = true;
    return add();
  }
  auto best = BestField(samples, members);
  if (!best) {
    out.unresolved = true;
    return add();
  }
  // Sibling branches may choose the same field, which is listed once.
  if (std::find(out.fields.begin(), out.fields.end(), best->field) == out.fields.end()) {
    out.fields.push_back(best->field);
  }
  for (std::size_t g = 0; g < best->groups.size(); ++g) {
    auto more = conditions;
    more.push_back({best->field.source, best->field.name, best->values[g]});
    // Moving the group out leaves the field and the values of best intact for the remaining
    // rounds.
    Divide(samples, std::move(best->groups[g]), more, out);
  }
}

// One matching value among several is enough here, whereas GroupBy accepts single values only.
bool Satisfies(const Fields& fields, const Condition& condition) {
  auto it = fields.find(condition.Field());
  return it != fields.end() &&
         std::find(it->second.begin(), it->second.end(), condition.value) != it->second.end();
}

std::vector<Condition> Sorted(const std::vector<Condition>& conditions) {
  std::vector<Condition> out;
  out.reserve(conditions.size());
  // Normalising comes before sorting, so that differences in spelling can't change the order.
  for (const auto& c : conditions) out.push_back(c.Normalize());
  std::sort(out.begin(), out.end(), [](const Condition& a, const Condition& b) {
    return std::tie(a.source, a.name, a.value) < std::tie(b.source, b.name, b.value);
  });
  return out;
}

}  // namespace

VariantSplit SplitVariants(const std::vector<VariantSample>& samples) {
  VariantSplit out;
  if (samples.empty()) return out;
  std::vector<std::size_t> all(samples.size());
  // Ascending from the start; GroupBy appends in member order, so every later group is ascending
  // too.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  Divide(samples, std::move(all), {}, out);
  return out;
}

std::optional<Variant> VariantSplit::Of(std::size_t sample) const {
  for (const auto& variant : variants) {
    if (std::binary_search(variant.members.begin(), variant.members.end(), sample)) return variant;
  }
  return std::nullopt;
}

std::optional<Variant> VariantSplit::Matching(const Fields& request) const {
  for (const auto& variant : variants) {
    // A variant without conditions matches any request; it arises only when the samples were never
    // divided, and is then the sole variant.
    if (std::all_of(variant.conditions.begin(), variant.conditions.end(),
                    [&](const Condition& c) { return Satisfies(request, c); })) {
      return variant;
    }
  }
  return std::nullopt;
}

bool SameConditions(const std::vector<Condition>& a, const std::vector<Condition>& b) {
  // The size counts repeats, so a condition listed twice differs from the same one listed once.
  return a.size() == b.size() && Sorted(a) == Sorted(b);
}

std::string ConditionsKey(const std::vector<Condition>& conditions) {
  std::string key;
  for (const auto& c : Sorted(conditions)) {
    for (const std::string* part : {&c.source, &c.name, &c.value}) {
      key += *part;
      // The zero byte keeps neighbouring parts apart: "ab", "c" and "a", "bc" would otherwise give
      // the same text.
      key += '\0';
    }
  }
  return key;
}

}  // namespace dravo::mocks
