// The inspector's "cURL": the core renders the recorded request as a command, which goes to the
// clipboard; what came of it is a notice of the panel. An answer for an exchange no longer
// shown, or for a click since superseded, is dropped.

import { ref, watch } from 'vue';

import { labelled } from '../bridge/client';
import { clientClient } from '../bridge/clients/client';
import { shownFailure } from '../bridge/errors';
import { writeClipboard } from '../bridge/events';
import { t } from '../l10n/catalog';
import { latest } from '../ruvel/latest';

export interface CurlNotice {
  tone: 'success' | 'warning' | 'danger';
  title: string;
  lines: string[];
}

export function useCurlCopy(exchangeId: () => string | undefined) {
  const notice = ref<CurlNotice | null>(null);
  const generation = latest();

  watch(exchangeId, () => {
    generation.drop();
    notice.value = null;
  });

  async function copy() {
    const id = exchangeId();
    if (!id) return;
    const at = generation();
    notice.value = null;
    try {
      const { command, warnings } = await clientClient.curlFromExchange(id);
      if (!at()) return;
      await labelled('shared.operation.copying-text', () => writeClipboard(command));
      if (!at()) return;
      const copied = t('traffic.inspector.curl-copied');
      notice.value = warnings.length ? { tone: 'warning', title: copied, lines: warnings } : { tone: 'success', title: '', lines: [copied] };
    } catch (reason) {
      if (!at()) return;
      const failure = shownFailure(reason);
      notice.value = { tone: 'danger', title: failure.title, lines: [failure.message] };
    }
  }

  return { notice, copy, dismiss: () => (notice.value = null) };
}
