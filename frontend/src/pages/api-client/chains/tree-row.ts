// What a chain row of the collections tree does besides opening: run or stop the chain (the open
// tab's edited chain when it is dirty) and carry the chain id when dragged into a folder.

import type { ChainDTO } from '../../../bridge/clients/chains';
import type { useChainRunsStore } from '../../../stores/chain-runs';
import { CHAIN_DRAG_TYPE } from './run-view';

type Runs = ReturnType<typeof useChainRunsStore>;

/** Runs the chain from its row, or stops it while it runs; a run from the row is announced when it ends. */
export function runOrStopFromRow(runs: Runs, chainId: string, dirtyTabChain: ChainDTO | null, environment: string) {
  if (runs.isRunning(chainId)) return runs.stop(chainId);
  return runs.run(chainId, dirtyTabChain, environment, { fromTree: true });
}

export function startChainDrag(event: DragEvent, chainId: string) {
  if (!event.dataTransfer) return;
  event.dataTransfer.setData(CHAIN_DRAG_TYPE, chainId);
  event.dataTransfer.effectAllowed = 'move';
}

/** The chain id a drop carries, or null for any other drag. */
export function droppedChain(event: DragEvent): string | null {
  const types = event.dataTransfer?.types;
  if (!types || !Array.from(types).includes(CHAIN_DRAG_TYPE)) return null;
  return event.dataTransfer!.getData(CHAIN_DRAG_TYPE) || null;
}
