import { oneOf, serviceCall } from '../client';

export type Appearance = 'system' | 'light' | 'dark';
export const APPEARANCES: readonly Appearance[] = ['system', 'light', 'dark'];

export interface SettingsDTO {
  appearance: Appearance;
  language: string;
  logLevel: string;
  reopenLastWorkspace: boolean;
  workspacesLocation: string;
  proxy: { listenAddress: string; port: number; autoStart: boolean; captureWebSocket: boolean; maxInlineBody: number };
  traffic: { retentionDays: number; maxStorageMB: number };
  updates: { autoCheck: boolean; autoDownload: boolean; channel: string };
  windowRestoreState: string;
}

export function checkSettings(value: SettingsDTO): SettingsDTO {
  return { ...value, appearance: oneOf(value.appearance, APPEARANCES, 'system') };
}

const S = 'SettingsService';

export const settingsClient = {
  get: async () => checkSettings(await serviceCall<SettingsDTO>(S, 'Get', [], 'shared.operation.reading-settings')),
  save: async (settings: SettingsDTO) =>
    checkSettings(await serviceCall<SettingsDTO>(S, 'Save', [settings], 'shared.operation.saving-settings')),
  reset: async () =>
    checkSettings(await serviceCall<SettingsDTO>(S, 'Reset', [], 'shared.operation.resetting-settings')),
};
