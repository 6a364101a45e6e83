#pragma once

// The last sections of the report: changes of the monitors' JSON response models with example
// exchanges, the notes on how everything was counted, and the card on the CSV file beside the
// report. Pure functions of the input; none fails.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/monitoringreport/input.h"
#include "platform/monitoringreport/values.h"
#include "platform/monitoringreport/view.h"

namespace dravo::monitoringreport {

ShapesView ShapesOf(const MonitorIndex& index, const Formatter& f, const Input& input);
// `servers`: the event's server names that are not empty, in event order.
ShapeDetail ShapeDetailOf(const std::vector<std::string>& servers, const Input& input,
                          const uptime::ShapeEvent& event, const uptime::ReportMonitor& monitor,
                          const Formatter& f);
// "string | null"; "none" for no type.
std::string TypeList(const Formatter& f, const std::vector<std::string>& types);
// The masked value of the first marked line holding the path's last key; empty without one.
std::string Example(const Body* body, std::string_view path, const Mask& mask);
ExchangeCard CardOf(std::string title, const Body* body, const Mask& mask,
                    const uptime::BeatRef& ref, const Formatter& f);

// "60 s" when every value is the same, else "from 30 to 300 s"; the low end is a plain integer.
std::string Spread(const Formatter& f, const std::function<std::string(std::int64_t)>& number,
                   const std::vector<std::int64_t>& values);
std::vector<Html> MethodOf(const CSVFile& csv, const uptime::Report& report, const Formatter& f);
RawView RawOf(const Formatter& f, const CSVFile& csv);
// "1 KB" up to a mebibyte (never less), then "1.5 MB", from a gibibyte on "1.0 GB".
std::string Megabytes(const Formatter& f, std::int64_t bytes);

}  // namespace dravo::monitoringreport
