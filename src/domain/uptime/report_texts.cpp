#include "domain/uptime/report_texts.h"

#include <string>

namespace dravo::uptime {

l10n::Phrase GradePhrase(std::string_view grade) {
  if (grade != kGradeNormal && grade != kGradeFair && grade != kGradeLow) return {};
  return l10n::Phrase::New("domain.uptime.report.grade." + std::string(grade));
}

l10n::Phrase CellPhrase(CellState state) {
  switch (state) {
    case CellState::kNone:
      return l10n::Phrase::New("domain.uptime.report.cell.none");
    case CellState::kOK:
      return l10n::Phrase::New("domain.uptime.report.cell.ok");
    case CellState::kWarn:
      return l10n::Phrase::New("domain.uptime.report.cell.warn");
    case CellState::kDown:
      return l10n::Phrase::New("domain.uptime.report.cell.down");
  }
  return {};
}

l10n::Phrase BreakPointPhrase(std::int64_t position) {
  if (position == -1) return l10n::Phrase::New("domain.uptime.report.break.sign-in");
  if (position < 1) return {};
  return l10n::Phrase::New("domain.uptime.report.break.step", {{"step", position}});
}

}  // namespace dravo::uptime
