// Edits of a chain's step list that the editor undoes or refuses: inserting, moving, removing
// onto a stack of removed steps and putting the last one back.

import type { ChainDTO, ChainStepDTO } from '../bridge/clients/chains';

export interface RemovedStep {
  step: ChainStepDTO;
  index: number;
  name: string;
}

export const newStepId = () => (globalThis.crypto?.randomUUID ? globalThis.crypto.randomUUID() : `${Date.now()}-${Math.random().toString(16).slice(2)}`);

export function newStep(requestId: string): ChainStepDTO {
  return { id: newStepId(), requestId, pauseMs: 0, until: null, repeat: null, override: null, expect: [] };
}

/** Inserts a new step at `index` (clamped; at the end without one) and gives it. */
export function insertStep(chain: ChainDTO, requestId: string, index?: number): ChainStepDTO {
  const step = newStep(requestId);
  const at = index === undefined ? chain.steps.length : Math.max(0, Math.min(index, chain.steps.length));
  chain.steps.splice(at, 0, step);
  return step;
}

/**
 * Moves the step at `from` to the drop target `target` (0…length, the place before that step).
 * Its own place and the one right after it change nothing; gives whether it moved.
 */
export function moveStep(chain: ChainDTO, from: number, target: number): boolean {
  if (from < 0 || from >= chain.steps.length) return false;
  if (target === from || target === from + 1) return false;
  const [step] = chain.steps.splice(from, 1);
  chain.steps.splice(target > from ? target - 1 : target, 0, step!);
  return true;
}

/** Takes a step out and gives what puts it back, or null when the chain has no such step. */
export function removeStep(chain: ChainDTO, stepId: string, name: string): RemovedStep | null {
  const index = chain.steps.findIndex((s) => s.id === stepId);
  if (index < 0) return null;
  const [step] = chain.steps.splice(index, 1);
  return { step: step!, index, name };
}

/** Puts a removed step back at its place, or at the end when the list is shorter now. */
export function restoreStep(chain: ChainDTO, removed: RemovedStep): void {
  chain.steps.splice(Math.min(removed.index, chain.steps.length), 0, removed.step);
}

/** The drop target for a pointer at `y`: the first step whose middle lies below it, else the end. */
export function dropTarget(middles: readonly number[], y: number): number {
  const index = middles.findIndex((middle) => middle > y);
  return index < 0 ? middles.length : index;
}
