import { oneOf, serviceCall } from '../client';

export type Consent = 'unknown' | 'granted' | 'denied';

export interface StatisticsState {
  available: boolean;
  consent: Consent;
}

const check = (value: StatisticsState | null): StatisticsState => ({
  available: value?.available === true,
  consent: oneOf(value?.consent, ['granted', 'denied'] as const, 'unknown'),
});

const S = 'StatisticsService';

export const statisticsClient = {
  state: async () => check(await serviceCall<StatisticsState>(S, 'State', [], 'shared.operation.reading-usage-statistics-setting')),
  setConsent: async (granted: boolean) =>
    check(await serviceCall<StatisticsState>(S, 'SetConsent', [granted], 'shared.operation.saving-usage-statistics-setting')),
  openSection: (section: string) =>
    serviceCall<void>(S, 'OpenSection', [section], 'shared.operation.recording-section-usage-statistics'),
  reportInterfaceError: (location: string) =>
    serviceCall<void>(S, 'ReportInterfaceError', [location], 'shared.operation.reporting-interface-error'),
};
