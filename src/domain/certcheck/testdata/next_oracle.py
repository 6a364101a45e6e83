#!/usr/bin/env python3
"""The next run of a schedule, computed with Python's zoneinfo as an independent reference.

Reads lines "zone every at weekday now" (now in Unix seconds) and prints, per line, the Unix
seconds of the next run strictly after now and of the next run after a check that ended at now
(0 for none). A wall time the zone skips is moved on by the gap; of a repeated one the first
moment is taken.
"""

import sys
from datetime import datetime, time, timedelta, timezone
from zoneinfo import ZoneInfo


def wall_clock(day, hour, minute, zone):
    wanted = datetime.combine(day, time(hour, minute))
    moment = wanted.replace(tzinfo=zone, fold=0).astimezone(timezone.utc)
    shown = moment.astimezone(zone).replace(tzinfo=None)
    if wanted > shown:
        moment += wanted - shown
    return moment


def parse_clock(text):
    hour, sep, minute = text.partition(":")
    if not sep or not 1 <= len(hour) <= 2 or len(minute) != 2:
        return None
    try:
        h, m = int(hour), int(minute)
    except ValueError:
        return None
    return (h, m) if 0 <= h <= 23 and 0 <= m <= 59 else None


def next_run(zone, every, at, weekday, now):
    clock = parse_clock(at)
    if clock is None:
        return None
    today = now.astimezone(zone).date()
    for offset in range(9):
        candidate = wall_clock(today + timedelta(days=offset), clock[0], clock[1], zone)
        if candidate <= now:
            continue
        if every == "week" and candidate.astimezone(zone).isoweekday() != weekday:
            continue
        return candidate
    return None


def after_check(zone, every, at, weekday, ended):
    first = next_run(zone, every, at, weekday, ended)
    if first is None:
        return None
    period = timedelta(days=7 if every == "week" else 1)
    if first - ended < period / 4:
        return next_run(zone, every, at, weekday, first)
    return first


def seconds(moment):
    return 0 if moment is None else int(moment.timestamp())


for line in sys.stdin:
    name, every, at, weekday, now = line.split()
    zone = ZoneInfo(name)
    moment = datetime.fromtimestamp(int(now), timezone.utc)
    args = (zone, every, at, int(weekday), moment)
    print(seconds(next_run(*args)), seconds(after_check(*args)))
