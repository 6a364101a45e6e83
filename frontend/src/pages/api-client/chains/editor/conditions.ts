// Expectations and repeat conditions of a step: the kinds, their operators and the rows added.

import type { AssertionDTO } from '../../../../bridge/clients/chains';

import { CONDITION_KINDS, CONDITION_OPERATORS, type ConditionKind } from '../../../../requests/assertions';

export type { ConditionKind };
export const MAX_CONDITIONS = 20;
export const KINDS = CONDITION_KINDS;
export const OPERATORS = CONDITION_OPERATORS;

export const takesValue = (c: AssertionDTO) => c.operator !== 'exists' && c.operator !== 'notExists';
export const takesTarget = (c: AssertionDTO) => c.kind === 'json' || c.kind === 'header';

/** The row the add button gives: a status row first for expectations, JSON rows after and for repeats. */
export function nextCondition(list: readonly AssertionDTO[], forRepeat: boolean): AssertionDTO {
  if (!forRepeat && !list.some((c) => c.kind === 'status')) return { kind: 'status', target: '', operator: '', value: '200-299' };
  return { kind: 'json', target: '', operator: 'equals', value: '' };
}

/** Adds a row unless the list is full; gives whether it did. */
export function addCondition(list: AssertionDTO[], forRepeat: boolean): boolean {
  if (list.length >= MAX_CONDITIONS) return false;
  list.push(nextCondition(list, forRepeat));
  return true;
}

/** A new kind starts from its own defaults. */
export function changeKind(condition: AssertionDTO, kind: ConditionKind): void {
  condition.kind = kind;
  condition.operator = OPERATORS[kind][0] ?? '';
  condition.target = '';
  condition.value = kind === 'status' ? '200-299' : '';
}

/** A condition as a card shows it. */
export function conditionText(c: AssertionDTO, operatorLabel: (op: string) => string, bodyLabel: string): string {
  if (c.kind === 'status') return c.value.replace(/(\d)-(\d)/g, '$1–$2');
  const head = c.kind === 'body' ? bodyLabel : c.target;
  return [head, operatorLabel(c.operator), takesValue(c) ? c.value : ''].filter(Boolean).join(' ');
}
