// Interface errors reach the core as a script position only, never with their message: the
// location in one of the program's own scripts, each distinct one once per page load. Failed
// service calls are not faults of the interface and are never reported.

import type { App } from 'vue';

import { isServiceFailure } from '../bridge/errors';

const POSITION = /:\d+:\d+$/;
const OWN_SCRIPT = /^[a-z][a-z0-9+.-]*:\/\/[^/]*\/assets\/([A-Za-z0-9_-]+\.js):(\d{1,7}):(\d{1,7})$/i;
const MAX_LENGTH = 120;

function ownLocation(candidate: string): string | undefined {
  const match = OWN_SCRIPT.exec(candidate);
  if (!match) return undefined;
  const location = `${match[1]}:${match[2]}:${match[3]}`;
  return location.length > MAX_LENGTH ? undefined : location;
}

/** The script position of an error, from its stack (both engines' stack forms). */
export function locationOfStack(stack: string): string | undefined {
  const lines = stack.split('\n').map((line) => line.trim()).filter(Boolean);
  const frames = lines.filter((line) => line.startsWith('at '));
  const candidates = frames.length
    ? frames.map((line) => /\(([^()]*)\)\s*$/.exec(line)?.[1] ?? line.slice(3).trim())
    : lines.map((line) => line.slice(line.lastIndexOf('@') + 1));
  const first = candidates.find((c) => POSITION.test(c));
  return first === undefined ? undefined : ownLocation(first);
}

export function locationOfError(error: unknown): string | undefined {
  if (!(error instanceof Error) || isServiceFailure(error)) return undefined;
  return typeof error.stack === 'string' ? locationOfStack(error.stack) : undefined;
}

export function locationOfEvent(filename: string, line: number, column: number): string | undefined {
  if (!filename || !(line > 0)) return undefined;
  return ownLocation(`${filename}:${line}:${column}`);
}

/** Watches the framework's error handler and the window's error events. */
export function installErrorReporting(app: App, report: (location: string) => Promise<unknown>) {
  const reported = new Set<string>();
  const send = (location: string | undefined) => {
    if (!location || reported.has(location)) return;
    reported.add(location);
    report(location).catch(() => {});
  };
  app.config.errorHandler = (error) => {
    console.error(error);
    send(locationOfError(error));
  };
  window.addEventListener('error', (event) => {
    if (event.error !== undefined && event.error !== null) send(locationOfError(event.error));
    else send(locationOfEvent(event.filename, event.lineno, event.colno));
  });
  window.addEventListener('unhandledrejection', (event) => send(locationOfError(event.reason)));
}
