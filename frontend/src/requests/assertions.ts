// The conditions a monitor or a chain step checks: kinds and the operators the core accepts for each.

export type ConditionKind = 'status' | 'json' | 'body' | 'header';
export const CONDITION_KINDS: ConditionKind[] = ['status', 'json', 'body', 'header'];

/** First one the default; a status condition takes none. */
export const CONDITION_OPERATORS: Record<ConditionKind, string[]> = {
  status: [],
  json: ['equals', 'notEquals', 'contains', 'exists', 'notExists', 'greater', 'less'],
  body: ['contains', 'notContains', 'equals'],
  header: ['exists', 'notExists', 'equals', 'contains'],
};
