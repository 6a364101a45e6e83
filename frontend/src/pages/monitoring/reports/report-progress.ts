// How far a report has come. Progress events of one report may arrive out of order (the ticker and
// the writer publish from different threads), so the shown progress only ever moves forwards: a
// later stage wins, and within a stage the larger count.

import type { ReportProgressDTO } from '../../../bridge/clients/monitoring-files';

export type ReportStage = ReportProgressDTO['stage'];

export const REPORT_STAGES: readonly ReportStage[] = ['read', 'bodies', 'write'];

export interface ReportProgress {
  stage: ReportStage | '';
  checks: number;
  expected: number;
}

export const NO_PROGRESS: ReportProgress = { stage: '', checks: 0, expected: 0 };

const rank = (stage: ReportStage | '') => (stage ? REPORT_STAGES.indexOf(stage) : -1);

export function advance(shown: ReportProgress, event: ReportProgressDTO): ReportProgress {
  const then = rank(shown.stage);
  const now = rank(event.stage);
  if (now < then) return shown;
  return {
    stage: event.stage,
    checks: now === then ? Math.max(shown.checks, event.checks) : Math.max(event.checks, now > 0 ? shown.checks : 0),
    expected: event.expected,
  };
}

/** The share of the estimate read, 0 to 1; reading past the estimate shows as full. */
export function readShare(progress: ReportProgress): number {
  if (progress.stage === 'bodies' || progress.stage === 'write') return 1;
  if (progress.expected <= 0) return 0;
  return Math.min(1, progress.checks / progress.expected);
}
