import { labelled, list, serviceCall } from '../client';
import { transport } from '../transport';

export interface SystemInfo {
  build: { version?: string; commit?: string; buildDate?: string } & Record<string, unknown>;
  /** Shown in the program's window, which has the save dialog; false in a browser. */
  window?: boolean;
  website: string;
  dataDir: string;
  configDir: string;
  logsDir: string;
  cacheDir: string;
}

export interface LicenseText {
  file: string;
  text: string;
}

export interface ThirdPartyDTO {
  name: string;
  version: string;
  license: string;
  usage: string;
  texts: LicenseText[];
}

export interface ChosenFile {
  path: string;
  name: string;
  size: number;
  contentType: string;
}

const S = 'SystemService';
let windowed: Promise<boolean> | undefined;

export const systemClient = {
  info: () => serviceCall<SystemInfo>(S, 'Info', [], 'shared.operation.reading-app-information'),
  /** Whether the page is shown in the program's window (asked once; a window when unknown). */
  windowed: () =>
    (windowed ??= systemClient.info().then(
      (info) => info.window !== false,
      () => {
        windowed = undefined;
        return true;
      },
    )),
  licenseAgreement: async () =>
    (await serviceCall<string | null>(S, 'LicenseAgreement', [], 'shared.operation.loading-license-agreement')) ?? '',
  thirdPartyNotices: async () =>
    list<ThirdPartyDTO>(await serviceCall(S, 'ThirdPartyNotices', [], 'shared.operation.loading-open-source-licenses')),
  openWebsite: () => serviceCall<void>(S, 'OpenWebsite', [], 'shared.operation.opening-website'),
  openDownloadPage: () => serviceCall<void>(S, 'OpenDownloadPage', [], 'shared.operation.opening-download-page'),
  chooseBodyFile: () => serviceCall<ChosenFile | null>(S, 'ChooseBodyFile', [], 'shared.operation.choosing-body-file'),
  revealLogs: () => serviceCall<void>(S, 'RevealLogs', [], 'shared.operation.opening-logs'),
  openUrl: (url: string) => labelled('shared.operation.opening-link', () => transport().openUrl(url)),
  // The window follows the page's title.
  setWindowTitle: (title: string) =>
    labelled('shared.operation.changing-window-title', async () => {
      document.title = title;
    }),
};

export const savedReportClient = {
  open: (path: string) => serviceCall<void>(S, 'OpenFile', [path], 'shared.operation.opening-report'),
  reveal: (path: string) => serviceCall<void>(S, 'RevealFile', [path], 'shared.operation.revealing-report'),
};
