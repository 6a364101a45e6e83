// The proxy mocks and the cases that override their answers.

import { list, serviceCall } from '../client';

export interface MockConditionDTO {
  source: 'query' | 'body' | string;
  name: string;
  value: string;
}

export interface MockHeaderDTO {
  name: string;
  value: string;
  /** In the editor only: a row switched off, left out when saved. */
  off?: boolean;
}

export interface MockBodyDTO {
  mode: 'text' | 'file' | string;
  text: string;
  fileName: string;
  size: number;
  contentType: string;
  missing: boolean;
  /** On input only: the grant token of a chosen file. */
  source: string;
}

export interface MockDTO {
  id: string;
  name: string;
  description: string;
  enabled: boolean;
  method: string;
  host: string;
  path: string;
  conditions: MockConditionDTO[];
  folder: string;
  status: number;
  headers: MockHeaderDTO[];
  body: MockBodyDTO;
  delayMs: number;
}

export interface MockDraftDTO {
  mock: MockDTO;
  warnings: string[];
}

export interface EndpointRefDTO {
  host: string;
  method: string;
  path: string;
}

export interface EndpointVariantsDTO {
  method: string;
  host: string;
  path: string;
  count: number;
  fields: { source: string; name: string }[];
}

export interface MocksBatchDTO {
  mocks: MockDTO[];
  skipped: number;
  variants: EndpointVariantsDTO[];
  warnings: string[];
}

export interface FileProblemDTO {
  path: string;
  message: string;
}

export interface CaseDTO {
  id: string;
  name: string;
  overrideCount: number;
}

export interface CaseNameProblemDTO {
  code: 'empty' | 'tooLong' | 'taken' | string;
  message: string;
}

export interface CaseSaveDTO {
  case: CaseDTO | null;
  problem: CaseNameProblemDTO | null;
}

export interface OverrideDTO {
  mockId: string;
  enabled: boolean;
  rootEnabled: boolean;
  status: number;
  headers: MockHeaderDTO[];
  body: MockBodyDTO;
}

export const EMPTY_BODY: MockBodyDTO = { mode: 'text', text: '', fileName: '', size: 0, contentType: '', missing: false, source: '' };

function body(value: Partial<MockBodyDTO> | null | undefined): MockBodyDTO {
  return { ...EMPTY_BODY, ...(value ?? {}) };
}

/** A mock as the core sent it, with every list an array. */
export function toMock(value: MockDTO): MockDTO {
  return {
    ...value,
    conditions: list<MockConditionDTO>(value.conditions).map((c) => ({ ...c })),
    headers: list<MockHeaderDTO>(value.headers).map((h) => ({ ...h })),
    body: body(value.body),
    folder: value.folder ?? '',
    delayMs: value.delayMs ?? 0,
  };
}

function toOverride(value: OverrideDTO): OverrideDTO {
  return { ...value, headers: list<MockHeaderDTO>(value.headers).map((h) => ({ ...h })), body: body(value.body) };
}

const mocks = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>('MocksService', method, args, `shared.operation.${key}`);
const cases = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>('CasesService', method, args, `shared.operation.${key}`);

export const mocksClient = {
  list: async () => list<MockDTO>(await mocks('List', 'loading-mocks')).map(toMock),
  problems: async () => list<FileProblemDTO>(await mocks('Problems', 'checking-mock-and-case-files')),
  create: async () => toMock(await mocks<MockDTO>('New', 'creating-mock')),
  save: async (mock: MockDTO) => toMock(await mocks<MockDTO>('Save', 'saving-mock', [mock])),
  setEnabled: async (id: string, enabled: boolean) =>
    toMock(await mocks<MockDTO>('SetEnabled', enabled ? 'turning-mock-on' : 'turning-mock-off', [id, enabled])),
  setEnabledMany: async (ids: string[], enabled: boolean) =>
    list<MockDTO>(await mocks('SetEnabledMany', enabled ? 'turning-mocks-on' : 'turning-mocks-off', [ids, enabled])).map(toMock),
  duplicate: async (id: string) => toMock(await mocks<MockDTO>('Duplicate', 'duplicating-mock', [id])),
  remove: (id: string) => mocks<void>('Delete', 'deleting-mock', [id]),
  removeMany: async (ids: string[]) => list<string>(await mocks('DeleteMany', 'deleting-mocks', [ids])),
  bodyPreview: async (id: string) => (await mocks<string | null>('BodyPreview', 'previewing-mock-body', [id])) ?? '',
  openBody: (id: string) => mocks<void>('OpenBody', 'opening-body-file', [id]),
  fromExchange: async (exchangeId: string): Promise<MockDraftDTO> => {
    const draft = await mocks<MockDraftDTO>('FromExchange', 'creating-mock-exchange', [exchangeId]);
    return { mock: toMock(draft.mock), warnings: list<string>(draft.warnings) };
  },
  fromSelection: async (refs: EndpointRefDTO[]): Promise<MocksBatchDTO> => {
    const batch = await mocks<MocksBatchDTO>('FromSelection', 'creating-mocks-selected-requests', [refs]);
    return {
      mocks: list<MockDTO>(batch.mocks).map(toMock),
      skipped: batch.skipped ?? 0,
      variants: list<EndpointVariantsDTO>(batch.variants).map((v) => ({ ...v, fields: list(v.fields) })),
      warnings: list<string>(batch.warnings),
    };
  },
};

const saved = (value: CaseSaveDTO | null): CaseSaveDTO => ({ case: value?.case ?? null, problem: value?.problem ?? null });

export const casesClient = {
  list: async () => list<CaseDTO>(await cases('List', 'loading-cases')),
  active: async () => (await cases<{ id: string } | null>('Active', 'reading-active-case'))?.id ?? '',
  create: async (name: string, mockIds: string[]) => saved(await cases('Create', 'creating-case', [name, mockIds])),
  addOverrides: (caseId: string, mockIds: string[]) => cases<CaseDTO>('AddOverrides', 'adding-to-case', [caseId, mockIds]),
  rename: async (caseId: string, name: string) => saved(await cases('Rename', 'renaming-case', [caseId, name])),
  duplicate: (caseId: string) => cases<CaseDTO>('Duplicate', 'duplicating-case', [caseId]),
  remove: (caseId: string) => cases<void>('Delete', 'deleting-case', [caseId]),
  setActive: async (caseId: string) => (await cases<{ id: string } | null>('SetActive', 'activating-case', [caseId]))?.id ?? '',
  overrides: async (caseId: string) => list<OverrideDTO>(await cases('Overrides', 'loading-overrides', [caseId])).map(toOverride),
  saveOverride: async (caseId: string, item: OverrideDTO) => toOverride(await cases<OverrideDTO>('SaveOverride', 'saving-override', [caseId, item])),
  setOverrideEnabled: async (caseId: string, mockId: string, enabled: boolean) =>
    toOverride(await cases<OverrideDTO>('SetOverrideEnabled', 'switching-override', [caseId, mockId, enabled])),
  removeOverride: (caseId: string, mockId: string) => cases<void>('DeleteOverride', 'resetting-override', [caseId, mockId]),
  overridePreview: async (caseId: string, mockId: string) =>
    (await cases<string | null>('OverrideBodyPreview', 'previewing-mock-body', [caseId, mockId])) ?? '',
};
