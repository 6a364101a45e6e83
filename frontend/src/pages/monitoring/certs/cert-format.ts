// What the certificate views say about a set: its status line, relative times, its schedule
// and the facts line of the detail.

import type { CertCatalogDTO, CertChainDTO, CertScheduleDTO, CertSetDTO, CertSetNodeDTO, CertSnapshotDTO } from '../../../bridge/clients/cert-checks';
import { capitalise, t } from '../../../l10n/catalog';
import { date, dayMonth, hourMinute, NBSP, weekday as weekdayOf } from '../../../l10n/format';

export type StatusTone = 'ok' | 'warn' | 'bad' | 'neutral' | 'muted' | '';

export interface SetStatus {
  text: string;
  tone: StatusTone;
  hint: string;
}

const toneOf = (tone: string): StatusTone => (['ok', 'warn', 'bad', 'neutral', 'muted'].includes(tone) ? (tone as StatusTone) : '');

export function setStatus(node: CertSetNodeDTO, running: boolean): SetStatus {
  const checked = node.checked ? t('shared.cert-set.checked', { when: date(node.checkedAt) }) : '';
  if (running) return { text: t('shared.cert-set.running'), tone: 'neutral', hint: checked };
  if (node.hostCount === 0) return { text: t('shared.cert-set.no-hosts'), tone: 'muted', hint: t('shared.cert-set.no-hosts-hint') };
  if (node.checked && node.stale) return { text: t('shared.cert-set.stale'), tone: 'muted', hint: t('shared.cert-set.stale-hint', { checked }) };
  if (node.checked) return { text: node.headline, tone: toneOf(node.tone), hint: checked };
  return { text: t('shared.cert-set.not-checked'), tone: 'muted', hint: '' };
}

const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();

/** "today at 09:00", "tomorrow at …", "yesterday at …" or "12 March at …"; empty for no time. */
export function when(value: string, now = new Date()): string {
  const at = value ? new Date(value) : null;
  if (!at || Number.isNaN(at.getTime())) return '';
  const time = hourMinute(at);
  const days = Math.round((startOfDay(at) - startOfDay(now)) / 86_400_000);
  if (days === 0) return t('certs.when.today', { time });
  if (days === 1) return t('certs.when.tomorrow', { time });
  if (days === -1) return t('certs.when.yesterday', { time });
  return t('certs.when.date', { date: dayMonth(at, now), time });
}

/** The capitalised name of an ISO weekday (1 = Monday) in the interface language. */
export function weekdayName(weekday: number): string {
  // 5 January 2026 is a Monday.
  const day = new Date(2026, 0, 4 + weekday);
  return capitalise(weekdayOf(day));
}

export function scheduleText(schedule: CertScheduleDTO): string {
  return schedule.every === 'week'
    ? t('certs.schedule.text.week', { weekday: weekdayName(schedule.weekday), time: schedule.at })
    : t('certs.schedule.text.day', { time: schedule.at });
}

type Planned = Pick<CertSetNodeDTO, 'schedule' | 'nextRunAt' | 'nextRunReason'>;

/** The next run and why it is then: "" for its schedule's time, a catch-up or a retry. */
function nextRun(set: Planned, group: 'certs.schedule' | 'certs.detail.facts', now: Date): string {
  const key = set.nextRunReason ? `${group}.${set.nextRunReason}` : `${group}.next`;
  return t(key, { when: when(set.nextRunAt, now) });
}

/** The clock's title: the next run and why, or the schedule with why nothing is planned. */
export function scheduleTitle(node: Planned, now = new Date()): string {
  if (!node.schedule) return '';
  if (node.nextRunAt) return nextRun(node, 'certs.schedule', now);
  return `${scheduleText(node.schedule)}. ${t('certs.schedule.not-planned')}`;
}

export function androidLabel(api: number, catalog: CertCatalogDTO | null): string {
  return catalog?.android.find((v) => v.api === api)?.label || `Android, API ${api}`;
}

export function factsLine(set: CertSetDTO, snapshot: CertSnapshotDTO | null, catalog: CertCatalogDTO | null, now = new Date()): string {
  const items: string[] = [];
  if (snapshot) {
    const checked = when(snapshot.report?.generatedAt || snapshot.checkedAt, now);
    if (checked) items.push(t('certs.detail.facts.checked', { when: checked }));
  }
  if (set.schedule) items.push(set.nextRunAt ? nextRun(set, 'certs.detail.facts', now) : t('certs.detail.facts.not-planned'));
  if (set.minAndroidApi > 0) items.push(t('certs.detail.facts.and-later', { version: androidLabel(set.minAndroidApi, catalog) }));
  if (set.minIos) items.push(t('certs.detail.facts.and-later', { version: `iOS ${set.minIos}` }));
  items.push(t('certs.detail.facts.hosts', { count: set.hosts.length }));
  return capitalise(items.join(`${NBSP}· `));
}

/** The hosts, one line per link indented two blanks per level with its dates and note, then the notes. */
export function chainText(chain: CertChainDTO): string {
  const lines = [chain.hosts.join(', ')];
  for (const link of chain.links) {
    let line = `${'  '.repeat(link.depth)}${link.name}`;
    if (link.until.text) line += ` · ${link.until.text}`;
    if (link.note.text) line += ` · ${link.note.text}`;
    lines.push(line);
  }
  for (const note of chain.notes) lines.push(note.text);
  return lines.map((l) => `${l}\n`).join('');
}

