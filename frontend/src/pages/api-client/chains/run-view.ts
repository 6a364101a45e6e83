// What a chain run looks like on screen: the summary of a chain's latest run (editor header, the
// tree row's dot and tooltip), the state of a step card and the token renewal line. Pure, so the
// tree, the editor and tests share one reading of a run record.

import type { ChainAuthCallDTO, ChainRunDTO, ChainStepRunDTO, ChainValueDTO } from '../../../bridge/clients/chains';
import { capitalise, t } from '../../../l10n/catalog';
import { compact, duration, fixed } from '../../../l10n/format';
import { instant } from '../../../stores/chain-runs';

/** Drag data type of a chain row; the value is the chain id. */
export const CHAIN_DRAG_TYPE = 'application/x-varnholt-chain';

/** Shown in place of a secret value until the user reveals it. */
export { MASK } from '../../../requests/captures';
import { MASK } from '../../../requests/captures';

export const maskedValue = (value: ChainValueDTO, revealed = false) => (value.secret && !revealed ? MASK : value.value);

export type Tone = 'neutral' | 'info' | 'success' | 'warning' | 'danger';
export type RunDot = 'none' | 'running' | 'passed' | 'stopped' | 'failed';

/** The state a chain row's dot shows: running while a start is under way, else the latest run's. */
export function runDot(latest: ChainRunDTO | undefined, starting: boolean): RunDot {
  if (starting) return 'running';
  return latest ? latest.state : 'none';
}

const stoppedAtAuth = (run: ChainRunDTO) => run.failedStep < 0 && run.auth !== null;

/** The one-line summary of a chain's latest run. */
export function runSummary(latest: ChainRunDTO | undefined, now = new Date()): string {
  if (!latest) return t('chains.header.never');
  if (latest.state === 'running') return t('chains.header.running');
  const args = { time: compact(latest.startedAt, now), step: latest.failedStep + 1 };
  if (latest.state === 'passed') return t('chains.header.passed', args);
  const auth = stoppedAtAuth(latest) ? '-auth' : '';
  return t(`chains.header.${latest.state === 'stopped' ? 'stopped' : 'failed'}${auth}`, args);
}

/** The tooltip of a chain row: the summary with its first letter capitalised. */
export const runTooltip = (latest: ChainRunDTO | undefined, now = new Date()) => capitalise(runSummary(latest, now));

export interface StepRunView {
  tone: Tone;
  spinner: boolean;
  cross: boolean;
  code: string;
  text: string;
  reason: string;
  /** The reason is a repeat value, shown in a fixed-width font. */
  reasonFixed: boolean;
}

/** Seconds with one decimal, for times that tick while running. */
const seconds = (ms: number) => `${fixed(Math.max(0, ms) / 1000, 1)}${'\u00a0'}${t('ruvel.unit.second')}`;

/** A message as a sentence: a capital first and a full stop last. */
export function sentence(message: string): string {
  const text = message.trim();
  if (!text) return '';
  return capitalise(/[.!?…]$/.test(text) ? text : `${text}.`);
}

function statusText(step: ChainStepRunDTO): string {
  if (step.statusCode <= 0) return t('chains.run.step.no-response');
  return step.statusText ? `${step.statusCode} ${step.statusText}` : String(step.statusCode);
}

function timing(step: ChainStepRunDTO): string {
  const parts = [duration(step.durationMs)];
  if (step.attempts > 1) parts.push(t('chains.run.step.attempts', { count: step.attempts }));
  return parts.join(' · ');
}

const since = (start: string, now: number) => {
  const at = instant(start);
  return Number.isNaN(at) ? 0 : now - at;
};

const until = (end: string, now: number) => {
  const at = instant(end);
  return Number.isNaN(at) ? 0 : at - now;
};

/** A step card's run state at `now` (milliseconds). */
export function stepRunView(step: ChainStepRunDTO, now: number): StepRunView {
  const view: StepRunView = { tone: 'neutral', spinner: false, cross: false, code: '', text: '', reason: '', reasonFixed: false };
  switch (step.state) {
    case 'waiting':
      return { ...view, text: t('chains.run.step.waiting') };
    case 'paused':
      return { ...view, tone: 'info', spinner: true, text: t('chains.run.step.paused', { duration: seconds(until(step.waitUntil, now)) }) };
    case 'running': {
      const elapsed = seconds(since(step.startedAt, now));
      const text = step.attempts > 1 ? t('chains.run.step.attempt', { attempt: step.attempts, duration: elapsed }) : t('chains.run.step.sending', { duration: elapsed });
      return { ...view, tone: 'info', spinner: true, text };
    }
    case 'retrying':
      return {
        ...view,
        tone: 'info',
        spinner: true,
        code: step.statusCode > 0 ? String(step.statusCode) : '',
        text: t('chains.run.step.retrying', { attempt: step.attempts + 1, duration: seconds(until(step.waitUntil, now)) }),
        reason: step.message ? sentence(step.message) : step.repeatValue,
        reasonFixed: !step.message && step.repeatValue !== '',
      };
    case 'passed':
      return { ...view, tone: 'success', code: statusText(step), text: timing(step) };
    case 'failed':
      if (step.reason === 'override-path') return { ...view, tone: 'danger', cross: true, code: t('chains.run.step.not-sent'), reason: sentence(step.message) };
      return {
        ...view,
        tone: 'danger',
        cross: true,
        code: step.statusCode > 0 ? statusText(step) : t('chains.run.step.failed'),
        text: timing(step),
        reason: sentence(step.message),
      };
    case 'stopped':
      return { ...view, text: t('chains.run.step.stopped') };
    default:
      return { ...view, text: t('chains.run.step.not-run') };
  }
}

export interface RenewalView {
  tone: Tone;
  spinner: boolean;
  text: string;
}

/** The token renewal line of a step card, or null when there is none to show. */
export function renewalView(step: ChainStepRunDTO): RenewalView | null {
  // A renewal still waiting has nothing to show yet.
  if (!step.renewal || step.renewal === 'waiting') return null;
  if (step.renewal === 'running') return { tone: 'info', spinner: true, text: t('chains.auth.renewal.running') };
  if (step.renewal === 'refreshed' || step.renewal === 'signedIn') {
    const code = (step.state === 'passed' || step.state === 'failed') && step.statusCode > 0 ? step.statusCode : 0;
    const tone: Tone = code === 0 ? 'neutral' : code >= 200 && code < 300 ? 'success' : 'danger';
    const key = step.renewal === 'refreshed' ? 'chains.auth.renewal.refreshed' : 'chains.auth.renewal.signed-in';
    return { tone, spinner: false, text: code ? `${t(key)} · ${code}` : t(key) };
  }
  if (step.renewal === 'failed') return { tone: 'danger', spinner: false, text: t('chains.auth.renewal.failed') };
  return { tone: 'neutral', spinner: false, text: t('chains.auth.renewal.stopped') };
}

/** A step run has something to show once it was attempted or refused for its override path. */
export const hasResult = (step: ChainStepRunDTO) => step.attempts > 0 || step.reason === 'override-path';

export interface RunNotice {
  tone: Tone;
  title: string;
  text: string;
  running: boolean;
}

/** The step a running run is at: the first running, paused or retrying, else the first waiting, else the last. */
export function currentStep(run: ChainRunDTO): number {
  const busy = run.steps.findIndex((s) => s.state === 'running' || s.state === 'paused' || s.state === 'retrying');
  if (busy >= 0) return busy;
  const waiting = run.steps.findIndex((s) => s.state === 'waiting');
  return waiting >= 0 ? waiting : run.steps.length - 1;
}

/** The authorization block's state line, or null without an authorization run. */
export function authRunText(run: ChainRunDTO): { tone: Tone; spinner: boolean; text: string } | null {
  const auth = run.auth;
  if (!auth) return null;
  switch (auth.state) {
    case 'waiting':
      return { tone: 'neutral', spinner: false, text: t('chains.run.step.waiting') };
    case 'running': {
      const key = auth.refresh.state === 'running' ? 'refreshing' : auth.signIn.state === 'running' ? 'signing-in' : 'checking';
      return { tone: 'info', spinner: true, text: t(`chains.auth.run.${key}`) };
    }
    case 'reused':
      return { tone: 'success', spinner: false, text: t('chains.auth.run.reused') };
    case 'refreshed':
      return { tone: 'success', spinner: false, text: `${t('chains.auth.run.refreshed')} · ${duration(auth.refresh.durationMs)}` };
    case 'signedIn': {
      const again = auth.refresh.state === 'failed';
      return { tone: 'success', spinner: false, text: `${t(again ? 'chains.auth.run.signed-in-again' : 'chains.auth.run.signed-in')} · ${duration(auth.signIn.durationMs)}` };
    }
    case 'failed':
      return { tone: 'danger', spinner: false, text: t('chains.auth.run.failed') };
    default:
      return { tone: 'neutral', spinner: false, text: t('chains.run.step.stopped') };
  }
}

/** The notice above the column for the shown run at `now` (milliseconds). */
export function runNotice(run: ChainRunDTO, now: number, stepName: (index: number) => string): RunNotice {
  const count = run.steps.length;
  const total = duration(run.durationMs);
  if (run.state === 'running') {
    const auth = run.auth && (run.auth.state === 'waiting' || run.auth.state === 'running') ? authRunText(run) : null;
    const at = currentStep(run);
    const s = run.steps[at];
    let title = auth?.text ?? '';
    if (!title) {
      const args = { step: at + 1, count };
      if (s?.state === 'paused') title = t('chains.run.notice.paused', args);
      else if (s?.state === 'retrying') title = t(s.repeatValue ? 'chains.run.notice.repeating' : 'chains.run.notice.retrying', args);
      else title = t('chains.run.notice.running', args);
    }
    return { tone: 'info', title, text: seconds(since(run.startedAt, now)), running: true };
  }
  const end = compact(run.finishedAt || run.startedAt, new Date(now));
  const atAuth = stoppedAtAuth(run);
  if (run.state === 'passed') {
    const title = count === 1 ? t('chains.run.notice.passed-one') : t('chains.run.notice.passed', { count });
    return { tone: 'success', title, text: t('chains.run.notice.total-at', { duration: total, time: end }), running: false };
  }
  if (run.state === 'stopped') {
    const step = run.failedStep >= 0 ? run.failedStep + 1 : currentStep(run) + 1;
    const title = atAuth ? t('chains.run.notice.auth-stopped') : t('chains.run.notice.stopped', { step, count });
    return { tone: 'warning', title, text: t('chains.run.notice.total-at', { duration: total, time: end }), running: false };
  }
  if (atAuth) {
    const call = run.auth!.signIn.state !== 'waiting' && run.auth!.signIn.state !== 'notRun' ? run.auth!.signIn : run.auth!.refresh;
    return { tone: 'danger', title: t('chains.run.notice.auth-failed'), text: sentence(run.message || call.message), running: false };
  }
  const failed = run.steps[run.failedStep];
  return {
    tone: 'danger',
    title: t('chains.run.notice.failed', { step: run.failedStep + 1, count, name: stepName(run.failedStep) }),
    text: sentence(run.message || failed?.message || ''),
    running: false,
  };
}

/** The hint of a runs menu entry: state, duration unless running, environment. */
export function runHint(run: ChainRunDTO): string {
  const auth = stoppedAtAuth(run) ? '-auth' : '';
  const state = run.state === 'passed' || run.state === 'running' ? t(`chains.runs.state.${run.state}`) : t(`chains.runs.state.${run.state}${auth}`, { step: run.failedStep + 1 });
  return [state, run.state === 'running' ? '' : duration(run.durationMs), run.environment].filter(Boolean).join(' · ');
}

/** The page's notice for a finished run started from the tree. */
export function announcement(run: ChainRunDTO): { tone: 'success' | 'warning' | 'danger'; text: string; detail: string } {
  const name = run.chainName || t('chains.title');
  const count = run.steps.length;
  const atAuth = stoppedAtAuth(run);
  if (run.state === 'passed') {
    const args = { name, count, duration: duration(run.durationMs) };
    return { tone: 'success', text: count === 1 ? t('chains.run.announce.passed-one', args) : t('chains.run.announce.passed', args), detail: '' };
  }
  const step = run.failedStep + 1;
  if (run.state === 'stopped') {
    return { tone: 'warning', text: atAuth ? t('chains.run.announce.stopped-auth', { name }) : t('chains.run.announce.stopped', { name, step, count }), detail: '' };
  }
  const stepName = run.steps[run.failedStep]?.name || t('chains.step.not-found');
  const text = atAuth ? t('chains.run.announce.failed-auth', { name }) : t('chains.run.announce.failed', { name, step, count, stepName });
  return { tone: 'danger', text, detail: sentence(run.message || run.steps[run.failedStep]?.message || '') };
}

/** The result of one sign-in call as its row shows it. */
export function authCallResult(call: ChainAuthCallDTO, authState: string): { tone: Tone; spinner: boolean; text: string } {
  switch (call.state) {
    case 'running':
      return { tone: 'info', spinner: true, text: '' };
    case 'passed':
      return { tone: 'success', spinner: false, text: String(call.statusCode) };
    case 'failed':
      return { tone: 'danger', spinner: false, text: call.statusCode > 0 ? String(call.statusCode) : t('chains.run.step.failed') };
    case 'stopped':
      return { tone: 'neutral', spinner: false, text: t('chains.run.step.stopped') };
    default:
      return { tone: 'neutral', spinner: false, text: t(['reused', 'refreshed', 'signedIn'].includes(authState) ? 'chains.auth.run.not-needed' : 'chains.run.step.not-run') };
  }
}

/** The warning of a sign-in that had to sign in again because its refresh failed, or ''. */
export function authWarning(run: ChainRunDTO): string {
  const a = run.auth;
  if (!a || a.state !== 'signedIn' || a.refresh.state !== 'failed') return '';
  return t([401, 403].includes(a.refresh.statusCode) ? 'chains.auth.run.refresh-expired' : 'chains.auth.run.refresh-failed');
}

/** Why the sign-in failed and what to check, or '' when it did not fail. */
export function authReason(run: ChainRunDTO, activeEnvironment: string): string {
  const a = run.auth;
  if (!a || a.state !== 'failed') return '';
  const message = sentence(run.message || a.signIn.message);
  const environment = run.environment || activeEnvironment;
  const check = environment ? t('chains.auth.run.check-env', { environment }) : t('chains.auth.run.check');
  return [message ? t('chains.auth.run.reason', { message }) : '', check].filter(Boolean).join(' ');
}
