// Which part of a run the run panel shows: a step or the sign-in call that ran.

import type { ChainAuthCallDTO, ChainRunDTO, ChainStepRunDTO } from '../../../../bridge/clients/chains';
import { hasResult } from '../run-view';

export type PanelPart = { kind: 'step'; index: number; step: ChainStepRunDTO } | { kind: 'auth'; role: 'signIn' | 'refresh'; call: ChainAuthCallDTO } | null;

const ran = (call: ChainAuthCallDTO | undefined) => !!call && call.state !== 'waiting' && call.state !== 'notRun';

/**
 * The selected step when it has something to show, else the failed step, else the last that
 * passed, failed or stopped; the sign-in call that ran (sign-in first) when the sign-in block is
 * selected after it, or when no step is shown and the run is over.
 */
export function panelPart(run: ChainRunDTO, selected: string | null): PanelPart {
  const authDone = !!run.auth && run.auth.state !== 'waiting' && run.auth.state !== 'running';
  const authCall = (): PanelPart => {
    const a = run.auth;
    if (!a) return null;
    if (ran(a.signIn)) return { kind: 'auth', role: 'signIn', call: a.signIn };
    if (ran(a.refresh)) return { kind: 'auth', role: 'refresh', call: a.refresh };
    return null;
  };
  if (selected === 'auth' && authDone) return authCall();
  const at = (index: number): PanelPart => (index >= 0 && run.steps[index] && hasResult(run.steps[index]!) ? { kind: 'step', index, step: run.steps[index]! } : null);
  const chosen = at(run.steps.findIndex((s) => s.stepId === selected)) ?? at(run.failedStep);
  if (chosen) return chosen;
  for (let i = run.steps.length - 1; i >= 0; i--) if (['passed', 'failed', 'stopped'].includes(run.steps[i]!.state)) return { kind: 'step', index: i, step: run.steps[i]! };
  return run.state !== 'running' ? authCall() : null;
}
