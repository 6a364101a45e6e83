import { t } from '../../../l10n/catalog';
import type { ImportPlanDTO, ImportProblemDTO, ImportWarningDTO } from '../../../bridge/clients/client-import';
import { ITEMS_LISTED, listed, problemDetail } from './import-logic';

// The import dialog's wording of plans, warnings and problems.

export interface Failure {
  title: string;
  hint: string;
  detail: string;
}

// Problem code → key stem, and whether the message becomes the detail.
const PROBLEMS: Record<string, [string, boolean]> = {
  invalidUrl: ['invalid-url', true],
  authRequired: ['auth-required', false],
  notFound: ['not-found', true],
  server: ['server', true],
  network: ['network', true],
  timeout: ['timeout', false],
  tooManyRedirects: ['too-many-redirects', false],
  page: ['page', false],
  tooLarge: ['too-large', false],
  fileNotChosen: ['file-not-chosen', false],
  fileUnreadable: ['file-unreadable', true],
  empty: ['empty', false],
  unrecognized: ['unrecognized', false],
  unsupported: ['unsupported', true],
  malformed: ['malformed', true],
  tooComplex: ['too-complex', false],
  noRequests: ['no-requests', false],
  tooManyRequests: ['too-many-requests', false],
  invalidCurl: ['invalid-curl', true],
  restricted: ['restricted', true],
  expired: ['expired', false],
  invalidName: ['invalid-name', false],
};

export function problemFailure(problem: Pick<ImportProblemDTO, 'code' | 'message'>, detail?: string): Failure {
  const known = PROBLEMS[problem.code];
  if (!known) return { title: t('import.failed'), hint: '', detail: problem.message };
  const [stem, withDetail] = known;
  return {
    title: t(`import.problem.${stem}.title`),
    hint: t(`import.problem.${stem}.hint`),
    detail: detail ?? (withDetail ? problemDetail(problem.message) : ''),
  };
}

const WARNINGS: Record<string, [string, string]> = {
  scripts: ['import.warning.scripts.title', ''],
  tests: ['import.warning.tests.title', ''],
  authUnsupported: ['import.warning.auth-unsupported.title', 'import.warning.auth-unsupported.hint'],
  formFile: ['import.warning.form-file.title', ''],
  externalRef: ['import.warning.external-ref.title', 'import.warning.unfilled-body'],
  refCycle: ['import.warning.ref-cycle.title', 'import.warning.unfilled-body'],
  brokenRef: ['import.warning.broken-ref.title', 'import.warning.unfilled-body'],
  dynamicVariable: ['import.warning.dynamic-variable.title', 'import.warning.dynamic-variable.hint'],
  invalidRequest: ['import.warning.invalid-request.title', 'import.warning.invalid-request.hint'],
};

export interface Notice {
  title: string;
  hint: string;
  detail: string;
}

export function itemList(items: readonly string[]): string {
  const { shown, rest } = listed(items, ITEMS_LISTED);
  const joined = shown.join(', ');
  return rest ? t('import.list.more', { items: joined, count: rest }) : joined;
}

export function warningNotices(plan: Pick<ImportPlanDTO, 'warnings' | 'servers'>): Notice[] {
  const out: Notice[] = [];
  for (const w of plan.warnings as ImportWarningDTO[]) {
    if (w.code === 'extraServers') continue;
    const detail = itemList(w.items);
    if (w.code === 'noBaseUrl') {
      out.push({ title: t(w.items.length ? 'import.warning.no-base-url.incomplete' : 'import.warning.no-base-url.missing'), hint: t('import.warning.no-base-url.hint'), detail });
      continue;
    }
    const known = WARNINGS[w.code];
    if (!known) out.push({ title: t('import.warning.unknown', { code: w.code }), hint: '', detail });
    else out.push({ title: t(known[0], { count: w.count }), hint: known[1] ? t(known[1]) : '', detail });
  }
  if (plan.servers.length > 1) out.push({ title: t('import.warning.servers', { count: plan.servers.length }), hint: '', detail: itemList(plan.servers) });
  return out;
}

export function formatLabel(plan: Pick<ImportPlanDTO, 'format' | 'version'>): string {
  switch (plan.format) {
    case 'openapi':
      return `OpenAPI ${plan.version}`.trim();
    case 'swagger':
      return `Swagger ${plan.version}`.trim();
    case 'collection':
      return plan.version ? t('import.format.collection-version', { version: plan.version }) : t('import.format.collection');
    default:
      return t('import.format.curl');
  }
}

export function summaryCounts(plan: Pick<ImportPlanDTO, 'folders' | 'requests'>): string {
  const parts: string[] = [];
  if (plan.folders) parts.push(t('import.summary.folders', { count: plan.folders }));
  parts.push(t('import.summary.requests', { count: plan.requests }));
  return parts.join(' · ');
}
