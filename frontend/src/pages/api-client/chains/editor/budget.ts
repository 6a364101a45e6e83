// Whether a chain's pauses and waits fit one monitor run.

import type { ChainStepDTO } from '../../../../bridge/clients/chains';

export const MONITOR_LIMIT_MS = 300_000;

export type Budget = { kind: 'always'; pausesMs: number; step: number } | { kind: 'may'; totalMs: number } | null;

/**
 * "always" when the pauses alone reach the limit at some step (its number from 1), "may" when the
 * pauses with every repeat's and wait's limit exceed it.
 */
export function monitorBudget(steps: readonly ChainStepDTO[]): Budget {
  let pauses = 0;
  let step = 0;
  steps.forEach((s, index) => {
    pauses += s.pauseMs;
    if (!step && pauses >= MONITOR_LIMIT_MS) step = index + 1;
  });
  if (step) return { kind: 'always', pausesMs: pauses, step };
  const total = steps.reduce((sum, s) => sum + s.pauseMs + (s.until?.limitMs ?? 0) + (s.repeat?.limitMs ?? 0), 0);
  return total > MONITOR_LIMIT_MS ? { kind: 'may', totalMs: total } : null;
}

/** Whole seconds, a part of a second counting as a full one. */
export const budgetSeconds = (ms: number) => Math.ceil(ms / 1000);
