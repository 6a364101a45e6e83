// The 100 ms clock of a running chain's tab. Parts read it only while their step counts time,
// so a tick redraws those alone and not the whole column.

import { inject, type InjectionKey, type Ref, ref } from 'vue';

export const CHAIN_CLOCK: InjectionKey<Ref<number>> = Symbol('chain-clock');

const TICKING = ['running', 'paused', 'retrying'];

export const countsTime = (state: string | undefined) => TICKING.includes(state ?? '');

/** The tab's clock, or a still one outside a tab. */
export const useChainClock = () => inject(CHAIN_CLOCK, ref(0));
