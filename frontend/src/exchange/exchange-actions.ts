// What the inspector's buttons do with a recorded exchange, for every page that shows one: copy a
// text, save or download a body, make a mock of it. Each answers the notice to show, or null.

import type { Router } from 'vue-router';

import { systemClient } from '../bridge/clients/system';
import { trafficClient } from '../bridge/clients/traffic';
import { failureOf, failureTitle } from '../bridge/errors';
import { writeClipboard } from '../bridge/events';
import { t } from '../l10n/catalog';
import { useMocksStore } from '../stores/mocks';

export interface ActionNotice {
  tone: 'success' | 'danger' | 'info';
  text: string;
}

export async function copyText(text: string): Promise<ActionNotice | null> {
  try {
    await writeClipboard(text);
    return null;
  } catch (reason) {
    return { tone: 'danger', text: failureOf(reason).message };
  }
}

/** Saves one side's body where the user chooses; a page without the program's window downloads it. */
export async function saveBody(id: string, side: string): Promise<ActionNotice | null> {
  try {
    if (!(await systemClient.windowed())) {
      const file = await trafficClient.downloadBody(id, side);
      return { tone: 'success', text: t('traffic.side.downloaded', { name: file.fileName }) };
    }
    const saved = await trafficClient.saveBody(id, side);
    return saved ? { tone: 'success', text: t('traffic.side.saved', { path: saved.path }) } : null;
  } catch (reason) {
    const failure = failureOf(reason);
    return failure.code === 'call-canceled' ? null : { tone: 'danger', text: `${failureTitle(failure)} ${failure.message}` };
  }
}

/** Makes a mock of the exchange and opens it on the mocks page. */
export async function mockFromExchange(id: string, router: Router): Promise<ActionNotice | null> {
  try {
    await useMocksStore().fromExchange(id);
    await router.push('/mocks');
    return null;
  } catch (reason) {
    return { tone: 'danger', text: failureOf(reason).message || t('monitoring.mock.failed') };
  }
}
