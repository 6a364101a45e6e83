#include "platform/certcheck/report.h"

#include "platform/certcheck/analysis.h"

namespace dravo::certcheck {

Report Analysis::MakeReport() const {
  Report report;
  report.title = in_.title;
  report.description = in_.description;
  report.generated_at = in_.now;
  report.generated = FormatMoment(in_.now, in_.zone);
  std::tie(report.tone, report.headline) = Headline();
  report.metrics = Metrics();
  report.summary = MakeSummary();
  report.servers = Servers();
  for (const PlatformRun& run : platforms_) {
    if (!run.stores.empty()) report.platforms.push_back(RootTableOf(run));
  }
  report.chains = Chains();
  report.advice = AdviceList();
  report.method = MethodOf();
  return report;
}

Report Build(Input input) {
  const Analysis analysis(Normalize(std::move(input)));
  return analysis.MakeReport();
}

std::string EncodeReport(const Report& report, bool indented) {
  // The record holds texts, numbers and times only, which always encode.
  auto text = indented ? base::json::MarshalIndent(report) : base::json::Marshal(report);
  if (!text) return {};
  if (indented) *text += "\n";
  return std::move(*text);
}

std::optional<Report> DecodeReport(std::string_view text) {
  auto doc = base::json::Document::Parse(text);
  if (!doc) return std::nullopt;
  const std::optional<base::json::Node> version = doc->Root().Find("version");
  if (!version || !version->IsNumber() || version->AsDouble() != kReportVersion) {
    return std::nullopt;
  }
  Report report;
  base::json::Decoder decoder;
  base::json::Decode(doc->Root(), report, decoder);
  if (decoder.error()) return std::nullopt;
  return report;
}

}  // namespace dravo::certcheck
