// What the shared mock rule editor needs of the store behind it: the proxy mocks' store on the
// mocks page, the mock servers' store for an endpoint. The page provides it under this key.

import type { InjectionKey } from 'vue';

import type { MockDTO } from '../bridge/clients/mocks';

export interface MockEditorStore {
  readonly draft: MockDTO | null;
  readonly dirty: boolean;
  readonly isNew: boolean;
  readonly saving: boolean;
  readonly preview: string;
  readonly warnings: readonly string[];
  readonly fromExchangeShown: boolean;
  save(): Promise<boolean>;
  revert(): void;
  remove(): Promise<void> | void;
  setEnabled(id: string, on: boolean): Promise<void>;
  request(action: { kind: 'duplicate'; id: string }): Promise<boolean>;
  dismissWarnings(): void;
  openBody?(id: string): Promise<void>;
}

export const MOCK_EDITOR_STORE: InjectionKey<MockEditorStore> = Symbol('mock-editor-store');
