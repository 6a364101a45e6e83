// The timing bar's phases of one exchange, from its milliseconds and its chaos effects.

import type { ExchangeDetailDTO } from '../bridge/clients/traffic';

export type PhaseName = 'chaos' | 'dns' | 'connect' | 'tls' | 'waiting' | 'download';

export interface Phase {
  name: PhaseName;
  ms: number;
  /** Share of the whole duration, 0 to 1. */
  share: number;
  /** The download speed limit a chaos "speed" effect applied, in KB/s. */
  limitKBps?: number;
}

/** Whether a chaos hang still holds the exchange. */
export function held(detail: ExchangeDetailDTO): boolean {
  return detail.summary.state === 'pending' && detail.summary.chaosNetwork === 'hang';
}

export function phases(detail: ExchangeDetailDTO): Phase[] {
  if (held(detail)) return [];
  const effects = detail.chaos?.effects ?? [];
  let requestDelay = 0;
  let responseDelay = 0;
  let limit: number | undefined;
  let before = false;
  for (const e of effects) {
    if (e.kind === 'request-delay') requestDelay += e.ms;
    if (e.kind === 'response-delay') responseDelay += e.ms;
    if (e.kind === 'speed') {
      responseDelay += e.ms;
      if (e.downKBps > 0) limit = e.downKBps;
    }
    if (e.kind === 'network' && e.network === 'hang' && e.moment === 'after') responseDelay += e.ms;
    if (e.kind === 'error' && e.moment === 'before') before = true;
    if (e.kind === 'network' && e.network !== 'cut-body' && e.moment === 'before') before = true;
  }
  const duration = Math.max(0, detail.durationMs);
  const share = (ms: number) => (duration > 0 ? ms / duration : 0);
  if (before) return duration > 0 ? [{ name: 'chaos', ms: duration, share: 1 }] : [];
  const chaos = requestDelay + responseDelay;
  const pos = (ms: number) => Math.max(0, ms);
  const dns = pos(detail.dnsMs);
  const connect = pos(detail.connectMs);
  const tls = pos(detail.tlsMs);
  const ttfb = pos(detail.timeToFirstByteMs);
  const list: Phase[] = [];
  const add = (name: PhaseName, ms: number, extra: Partial<Phase> = {}) => {
    if (ms > 0) list.push({ name, ms, share: share(ms), ...extra });
  };
  if (responseDelay === 0) add('chaos', chaos);
  add('dns', dns);
  add('connect', connect);
  add('tls', tls);
  add('waiting', pos(ttfb - dns - connect - tls - requestDelay));
  if (responseDelay > 0) add('chaos', chaos);
  add('download', pos(duration - Math.max(ttfb, requestDelay) - responseDelay), limit ? { limitKBps: limit } : {});
  return list;
}
