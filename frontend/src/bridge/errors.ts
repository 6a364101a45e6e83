// The failure of a client call as views show it: the message, the operation it belonged to and
// a stable code for the few conditions a view treats apart.

import { capitalise, t } from '../l10n/catalog';
import { CallFailure } from './transport';

export const BRIDGE_CODES = [
  'call-canceled',
  'certificate-installation-canceled',
  'exchange-not-found',
  'exchange-in-progress',
  'exchange-paused',
  'chain-not-found',
  'revision-conflict',
  'no-connection',
  'folder-missing',
] as const;

export type BridgeCode = (typeof BRIDGE_CODES)[number] | '';

export class BridgeError extends Error {
  readonly operation: string;
  readonly code: string;

  constructor(message: string, operation: string, code: string, readonly cause?: unknown) {
    super(message);
    this.name = 'BridgeError';
    this.operation = operation;
    this.code = code;
  }

  /** The core does not bind the method: the feature is not in this build. */
  get unavailable(): boolean {
    return this.cause instanceof CallFailure && this.cause.unknownMethod;
  }
}

function messageOf(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === 'string') return reason;
  return '';
}

function codeOf(reason: unknown): string {
  if (reason instanceof CallFailure) {
    if (reason.canceled) return 'call-canceled';
    const detail = reason.detail as { errorCode?: unknown } | null | undefined;
    if (detail && typeof detail.errorCode === 'string') return detail.errorCode;
  }
  return '';
}

export function toBridgeError(reason: unknown, operation: string): BridgeError {
  if (reason instanceof BridgeError) return reason;
  const message = messageOf(reason);
  const text = message ? capitalise(message) : t('shared.error.no-answer');
  return new BridgeError(text, operation, codeOf(reason), reason);
}

/** Whether a call went without the core's answer: the connection to it was lost or never there. */
export function unanswered(reason: unknown): boolean {
  const cause = reason instanceof BridgeError ? reason.cause : reason;
  return cause instanceof CallFailure && !cause.canceled && !cause.unknownMethod && !cause.message && cause.detail === undefined;
}

/** Whether a failure came from a service call (such failures are never reported as faults). */
export function isServiceFailure(reason: unknown): boolean {
  for (let at = reason, depth = 0; at && depth < 16; depth++) {
    if (at instanceof BridgeError || at instanceof CallFailure) return true;
    at = (at as { cause?: unknown }).cause;
  }
  return false;
}

/** The failure state of a view. */
export interface Failure {
  message: string;
  operation: string;
  code: string;
}

export function failureOf(reason: unknown): Failure {
  const error = reason instanceof BridgeError ? reason : toBridgeError(reason, '');
  return { message: error.message, operation: error.operation, code: error.code };
}

export function failureTitle(failure: Failure): string {
  return failure.operation
    ? t('shared.failure.title', { operation: failure.operation })
    : t('shared.failure.unknown');
}

/** A failure as a page's notice shows it: its title and its message. */
export function shownFailure(reason: unknown): { title: string; message: string } {
  const failure = failureOf(reason);
  return { title: failureTitle(failure), message: failure.message };
}
