// What a chain run looks like on screen: the summary of a chain's latest run (editor header, the
// tree row's dot and tooltip), the state of a step card and the token renewal line. Pure, so the
// tree, the editor and tests share one reading of a run record.

import type { ChainRunDTO, ChainStepRunDTO, ChainValueDTO } from '../../../bridge/clients/chains';
import { capitalise, t } from '../../../l10n/catalog';
import { compact, duration, fixed } from '../../../l10n/format';
import { instant } from '../../../stores/chain-runs';

/** Drag data type of a chain row; the value is the chain id. */
export const CHAIN_DRAG_TYPE = 'application/x-varnholt-chain';

/** Shown in place of a secret value until the user reveals it. */
export const MASK = '••••••••';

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
