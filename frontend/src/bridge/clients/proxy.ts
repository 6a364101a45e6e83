// The proxy: its state, start and stop, the root certificate's trust, the recording filter and
// network access for other devices.

import { list, oneOf, serviceCall } from '../client';

export interface DeviceDTO {
  address: string;
  lastSeen: string;
}

export interface ProxyStateDTO {
  running: boolean;
  address: string;
  startedAt: string;
  dropped: number;
  skipped: number;
  network: boolean;
  devices: DeviceDTO[];
}

export interface CertificateStateDTO {
  exists: boolean;
  trusted: boolean;
  commonName: string;
  fingerprint: string;
  filePath: string;
  notAfter: string;
  missingStores: string[];
  manualCommand: string;
  trustMethod: string;
}

export const CAPTURE_MODES = ['all', 'include', 'exclude'] as const;
export type CaptureMode = (typeof CAPTURE_MODES)[number];

export interface CaptureRulesDTO {
  mode: CaptureMode;
  hosts: string[];
}

export interface NetworkDTO {
  enabled: boolean;
  port: number;
  addresses: { interface: string; ip: string }[];
  setupHost: string;
}

const S = 'ProxyService';
const call = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>(S, method, args, `shared.operation.${key}`);

export const STOPPED: ProxyStateDTO = { running: false, address: '', startedAt: '', dropped: 0, skipped: 0, network: false, devices: [] };

export function toProxyState(value: ProxyStateDTO | null): ProxyStateDTO {
  return { ...STOPPED, ...(value ?? {}), devices: list<DeviceDTO>(value?.devices) };
}

function certificate(value: CertificateStateDTO): CertificateStateDTO {
  return { ...value, missingStores: list<string>(value?.missingStores) };
}

function rules(value: CaptureRulesDTO | null): CaptureRulesDTO {
  return { mode: oneOf(value?.mode, CAPTURE_MODES, 'all'), hosts: list<string>(value?.hosts) };
}

export const proxyClient = {
  state: async () => toProxyState(await call('State', 'reading-proxy-state')),
  start: async () => toProxyState(await call('Start', 'starting-proxy')),
  stop: async () => toProxyState(await call('Stop', 'stopping-proxy')),
  certificate: async () => certificate(await call('Certificate', 'reading-certificate')),
  installCertificate: async () => certificate(await call('InstallCertificate', 'installing-certificate')),
  uninstallCertificate: async () => certificate(await call('UninstallCertificate', 'removing-root-certificate')),
  captureRules: async () => rules(await call('CaptureRules', 'reading-recording-filter')),
  setCaptureRules: async (value: CaptureRulesDTO) => rules(await call('SetCaptureRules', 'saving-recording-filter', [value])),
  network: async () => {
    const n = await call<NetworkDTO | null>('Network', 'reading-network-addresses');
    return { enabled: n?.enabled ?? false, port: n?.port ?? 0, addresses: list<NetworkDTO['addresses'][number]>(n?.addresses), setupHost: n?.setupHost ?? '' };
  },
  setNetworkAccess: async (enabled: boolean) => toProxyState(await call('SetNetworkAccess', 'changing-network-access', [enabled])),
};
