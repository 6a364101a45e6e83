// Whether a step's body fields can be changed, from the request's body mode and text.

import { placeholdersAsNumbers } from '../../../../requests/request-record';

export type BodyState = 'open' | 'none' | 'json' | 'off';

export function bodyState(mode: string, text: string | undefined): BodyState {
  if (!mode) return 'open';
  if (mode === 'none') return 'none';
  if (mode !== 'json') return 'off';
  if (text === undefined) return 'json';
  try {
    JSON.parse(placeholdersAsNumbers(text));
    return 'json';
  } catch {
    return 'off';
  }
}
