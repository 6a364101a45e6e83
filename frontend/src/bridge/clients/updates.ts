import { list, oneOf, serviceCall } from '../client';

export type UpdateMode = 'notify' | 'install';

export interface UpdateRelease {
  version: string;
  notes: string;
  publishedAt: string;
  size: number;
  required: boolean;
  skipped: boolean;
}

export interface UpdateState {
  status: string;
  mode: UpdateMode;
  current: string;
  release: UpdateRelease | null;
  downloaded: number;
  total: number;
  checkedAt: string;
  error: string;
  installable: boolean;
  installProblem: string;
  outcome: { kind: string; from: string; version: string } | null;
  /** The channel the build fixes; '' when the settings' channel is used. */
  fixedChannel?: string;
}

export function checkUpdateState(value: UpdateState | null): UpdateState | null {
  if (!value) return null;
  // Anything but "notify" is the installing mode.
  return { ...value, mode: oneOf(value.mode, ['notify'] as const, 'install') };
}

const S = 'UpdateService';
const state = (method: string, key: string, args: unknown[] = []) => async () =>
  checkUpdateState(await serviceCall<UpdateState | null>(S, method, args, key));

export const updatesClient = {
  state: state('State', 'shared.operation.reading-update-status'),
  check: state('Check', 'shared.operation.checking-updates'),
  download: state('Download', 'shared.operation.downloading-update'),
  // On success the program is already quitting: there is no state to show.
  install: () => serviceCall<void>(S, 'Install', [], 'shared.operation.installing-update'),
  skip: state('Skip', 'shared.operation.skipping-version'),
  dismissOutcome: state('DismissOutcome', 'shared.operation.hiding-update-result'),
  activity: async () => list<string>(await serviceCall(S, 'Activity', [], 'shared.operation.checking-running-work')),
};
