#pragma once

// The user's locale as the system states it: the preferred interface language and the time zone
// in which times are read.

#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace dravo::locale {

// The first entry of LANGUAGE (a colon-separated list of preferences), else the first of LC_ALL,
// LC_MESSAGES and LANG that is not blank, trimmed ("ru_RU.UTF-8"); empty when none is set. The
// caller reduces it to a supported language.
std::string Preferred();

// A zone of the system's time-zone database by name; null when it has none of that name.
const date::time_zone* FindZone(std::string_view name);

// The local time zone, the one every reader of calendar days and wall-clock times uses: TZ when
// it names a zone the system knows ("Europe/Berlin", ":Europe/Berlin" or a path under
// /usr/share/zoneinfo), else the system setting; null (UTC) when neither can be told.
const date::time_zone* LocalZone();

// The name of LocalZone(); "UTC" when it is null.
std::string LocalZoneName();

}  // namespace dravo::locale
