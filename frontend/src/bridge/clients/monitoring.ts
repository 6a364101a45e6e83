import { list, serviceCall } from '../client';

export interface HistoryRetentionDTO {
  retention: string;
  default: string;
  options: string[];
}

export interface HistorySizeDTO {
  bytes: number;
  bodyBytes: number;
  checks: number;
  since: string;
}

export interface RetentionPlanDTO {
  current: string;
  retention: string;
  cutoff: string;
  checks: number;
  bytes: number;
  shrinks: boolean;
}

const S = 'MonitoringService';
const retention = (value: HistoryRetentionDTO | null): HistoryRetentionDTO | null =>
  value ? { retention: value.retention ?? '', default: value.default ?? '', options: list<string>(value.options) } : null;

export const monitoringClient = {
  /** Null without an open workspace. */
  historyRetention: async () =>
    retention(await serviceCall<HistoryRetentionDTO | null>(S, 'HistoryRetention', [], 'shared.operation.reading-monitoring-retention')),
  historySize: () => serviceCall<HistorySizeDTO | null>(S, 'HistorySize', [], 'shared.operation.reading-monitoring-history-size'),
  planRetention: (code: string) =>
    serviceCall<RetentionPlanDTO>(S, 'PlanRetention', [code], 'shared.operation.planning-monitoring-retention'),
  setRetention: async (code: string) =>
    retention(await serviceCall<HistoryRetentionDTO | null>(S, 'SetRetention', [code], 'shared.operation.saving-monitoring-retention')),
};
