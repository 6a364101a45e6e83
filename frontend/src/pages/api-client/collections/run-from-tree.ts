// Chain runs from the collections tree: a chain row's dot and tooltip follow the chain's latest run,
// and its run action stops a running chain or runs it in the active environment: the open tab's
// chain when that tab holds edits, else the saved file.

import { t } from '../../../l10n/catalog';
import { useApiClientStore } from '../../../stores/api-client';
import { useChainRunsStore } from '../../../stores/chain-runs';
import { useChainsStore } from '../../../stores/chains';
import { runDot, runTooltip, type RunDot } from '../chains/run-view';
import { runOrStopFromRow } from '../chains/tree-row';

export interface ChainRowRun {
  dot: RunDot;
  tooltip: string;
  running: boolean;
  /** The row's run action: "Run chain", or "Stop run" while it runs. */
  action: string;
}

export function useRunFromTree() {
  const client = useApiClientStore();
  const chains = useChainsStore();
  const runs = useChainRunsStore();

  function view(chainId: string, now = new Date()): ChainRowRun {
    const latest = runs.latest[chainId];
    const running = runs.isRunning(chainId);
    return {
      dot: runDot(latest, Boolean(runs.starting[chainId])),
      tooltip: runTooltip(latest, now),
      running,
      action: t(running ? 'chains.tree.stop' : 'chains.tree.run'),
    };
  }

  function runOrStop(chainId: string) {
    const tab = chains.tabById(chainId);
    const edited = tab?.chain && chains.isDirty(tab) ? JSON.parse(JSON.stringify(tab.chain)) : null;
    return runOrStopFromRow(runs, chainId, edited, client.activeEnvironmentId);
  }

  return { view, runOrStop };
}
