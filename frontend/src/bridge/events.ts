// The core's live events by name, with the data each carries, and the one way to follow them.
// The names are checked against those the core emits (test/events.test.ts).

import type { Command } from '../frame/commands';
import type { FilesChanged } from '../frame/reloads';
import type { PausedExchangeDTO } from './clients/breakpoints';
import type { ChooseFileRequest, DownloadRequest } from '../frame/browser-files';
import type { CertCheckProgressDTO } from './clients/cert-checks';
import type { ChainRunEventDTO } from './clients/chains';
import type { RunVariableDTO } from './clients/client';
import type { ChaosState } from './clients/chaos';
import type { LanguageDTO } from './clients/language';
import type { MockHitDTO, MockHitsNotKeptDTO, MockServerState } from './clients/mock-servers';
import type { ProxyStateDTO } from './clients/proxy';
import type { SettingsDTO } from './clients/settings';
import type { DriftPathDTO, ExchangeMessageDTO, ExchangeSummaryDTO, StreamDTO } from './clients/traffic';
import type { ContractCheckDTO, ContractProgressDTO } from './clients/contracts';
import type { UpdateState } from './clients/updates';
import type { WorkspaceDTO } from './clients/workspace';
import { transport, type EventHandler } from './transport';

export interface TrafficPruned {
  workspaceId?: string;
  through: number;
  count: number;
}

export interface ExchangeMessages {
  exchangeId: string;
  messages: ExchangeMessageDTO[] | null;
}

export interface ExchangeStream {
  exchangeId: string;
  stream: StreamDTO;
}

export interface ContractChanged {
  workspaceId?: string;
  exchanges?: { id: string; eventId: number; drift: number; paths: DriftPathDTO[] | null }[] | null;
  contracts?: ContractProgressDTO[] | null;
  embeddedJson?: { id: string; paths: string[] | null; total: number }[] | null;
}

/** What the core may send with each event; a handler still checks what it reads. */
export interface CoreEvents {
  'app:command': Command | null;
  'breakpoint:paused': Partial<PausedExchangeDTO> | null;
  'certcheck:progress': Partial<CertCheckProgressDTO> | null;
  'breakpoint:resolved': { id?: string } | null;
  'cases:active-changed': { id?: string } | null;
  'cases:changed': null;
  'chain:run': Partial<ChainRunEventDTO> | null;
  'client:history-masked': { workspaceId?: string; exchangeIds?: string[] | null } | null;
  'client:history-stored': { workspaceId?: string; exchangeId?: string } | null;
  'client:run-variables': { workspaceId?: string; variables?: RunVariableDTO[] | null } | null;
  'chaos:profiles-changed': null;
  'chaos:runs-changed': null;
  'chaos:state-changed': Partial<ChaosState> | null;
  'language:changed': LanguageDTO | string | null;
  'mock-server:hits': MockHitDTO[] | null;
  'mock-server:hits-not-kept': MockHitsNotKeptDTO[] | null;
  'mock-server:state-changed': MockServerState[] | null;
  'monitoring:pruned': { workspaceId?: string; checks?: number; bytes?: number } | null;
  'monitoring:report': { id?: string; stage?: string; checks?: number; expected?: number } | null;
  'monitoring:update': {
    workspaceId?: string;
    beats?: unknown[] | null;
    states?: unknown[] | null;
    dropped?: number[] | null;
    monitorsChanged?: boolean;
  } | null;
  'proxy:exchanges': ExchangeSummaryDTO[] | null;
  'proxy:messages': ExchangeMessages | null;
  'proxy:state-changed': ProxyStateDTO | null;
  'proxy:stream': ExchangeStream | null;
  'proxy:traffic-pruned': TrafficPruned | null;
  'settings:changed': SettingsDTO | null;
  'shell:choose-file': ChooseFileRequest | null;
  'shell:download': DownloadRequest | null;
  'traffic:contract-changed': ContractChanged | null;
  'traffic:contract-check': Partial<ContractCheckDTO> | null;
  'update:state': UpdateState | null;
  'workspace:changed': WorkspaceDTO | null;
  'workspace:closed': null;
  'workspace:files-changed': FilesChanged | null;
  'workspace:opened': WorkspaceDTO | null;
}

/** Every name of CoreEvents (the compiler holds the two lists together). */
export const CORE_EVENT_NAMES = Object.keys({
  'app:command': true,
  'breakpoint:paused': true,
  'breakpoint:resolved': true,
  'certcheck:progress': true,
  'cases:active-changed': true,
  'cases:changed': true,
  'chain:run': true,
  'client:history-masked': true,
  'client:history-stored': true,
  'client:run-variables': true,
  'chaos:profiles-changed': true,
  'chaos:runs-changed': true,
  'chaos:state-changed': true,
  'language:changed': true,
  'mock-server:hits': true,
  'mock-server:hits-not-kept': true,
  'mock-server:state-changed': true,
  'monitoring:pruned': true,
  'monitoring:report': true,
  'monitoring:update': true,
  'proxy:exchanges': true,
  'proxy:messages': true,
  'proxy:state-changed': true,
  'proxy:stream': true,
  'proxy:traffic-pruned': true,
  'settings:changed': true,
  'shell:choose-file': true,
  'shell:download': true,
  'traffic:contract-changed': true,
  'traffic:contract-check': true,
  'update:state': true,
  'workspace:changed': true,
  'workspace:closed': true,
  'workspace:files-changed': true,
  'workspace:opened': true,
} satisfies Record<keyof CoreEvents, true>) as (keyof CoreEvents)[];

/** Calls `handler` with every `event` from now on; gives the function that stops it. */
export function on<K extends keyof CoreEvents>(event: K, handler: (data: CoreEvents[K]) => void): () => void {
  return transport().on(event, handler as EventHandler);
}

/** Follows the connection to the core: false once it is lost. */
export function onConnection(handler: (connected: boolean, refused?: boolean) => void): () => void {
  return transport().onConnection(handler);
}

/** Puts text on the system clipboard. */
export function writeClipboard(text: string): Promise<void> {
  return transport().writeClipboard(text);
}
