// Every client method makes one service call under an operation label, rendered in the current
// language when the call is made; any failure becomes a BridgeError carrying that label.

import { t } from '../l10n/catalog';
import { toBridgeError } from './errors';
import { transport, type CallOptions } from './transport';

export async function serviceCall<T>(
  service: string,
  method: string,
  args: unknown[],
  operationKey: string,
  options?: CallOptions,
): Promise<T> {
  const operation = t(operationKey);
  try {
    return (await transport().call(service, method, args, options)) as T;
  } catch (reason) {
    throw toBridgeError(reason, operation);
  }
}

/** Wraps work that is not a service call (the transport's own members) the same way. */
export async function labelled<T>(operationKey: string, work: () => Promise<T>): Promise<T> {
  const operation = t(operationKey);
  try {
    return await work();
  } catch (reason) {
    throw toBridgeError(reason, operation);
  }
}

export function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export function oneOf<T extends string>(value: unknown, known: readonly T[], fallback: T): T {
  return typeof value === 'string' && (known as readonly string[]).includes(value) ? (value as T) : fallback;
}
