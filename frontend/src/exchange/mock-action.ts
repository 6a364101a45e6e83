// What "Create mock" offers for one exchange: a mock answers with the response the exchange
// would serve, so chaos decides which response that is, or that there is none.

import type { ExchangeDetailDTO } from '../bridge/clients/traffic';

export interface MockAction {
  /** The catalogue key of the button's hint. */
  hint: string;
  /** No response to make a mock from: the button stays but does nothing. */
  inert: boolean;
}

/** The action for an exchange, or null when a mock answered it or it is still pending. */
export function mockAction(detail: ExchangeDetailDTO): MockAction | null {
  const s = detail.summary;
  if ((s.mockId && s.mockName) || s.state === 'pending') return null;
  const effects = detail.chaos?.effects ?? [];
  const before = (kind: string) => effects.some((e) => e.kind === kind && e.moment === 'before' && e.network !== 'cut-body');
  if (before('network')) return { hint: 'traffic.inspector.create-mock-no-response-hint', inert: true };
  if (detail.upstream && effects.some((e) => e.kind === 'error' || e.kind === 'network')) return { hint: 'traffic.inspector.create-mock-server-hint', inert: false };
  if (before('error')) return { hint: 'traffic.inspector.create-mock-before-hint', inert: false };
  return { hint: 'traffic.inspector.create-mock-hint', inert: false };
}
