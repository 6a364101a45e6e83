import { list, serviceCall } from '../client';
import type { CollectionNodeDTO, CurlImportDTO, RequestDTO, VariableDTO } from './client';

// The import calls of the client service, apart from the editing calls in client.ts.

const call = <T>(method: string, key: string, args: unknown[] = [], signal?: AbortSignal) =>
  serviceCall<T>('ClientService', method, args, key, signal ? { signal } : undefined);

export interface ImportFileDTO {
  path: string;
  name: string;
  size: number;
}

export type ImportSourceDTO =
  | { kind: 'file'; path: string }
  | { kind: 'text'; text: string; name?: string }
  | { kind: 'url'; url: string };

export interface ImportWarningDTO {
  code: string;
  count: number;
  items: string[];
}

export interface ImportProblemDTO {
  code: string;
  message: string;
  status: number;
}

export interface ImportPlanDTO {
  planId: string;
  format: string;
  version: string;
  title: string;
  folderName: string;
  folders: number;
  requests: number;
  tree: CollectionNodeDTO[];
  variables: VariableDTO[];
  servers: string[];
  warnings: ImportWarningDTO[];
  curl: CurlImportDTO | null;
  problem: ImportProblemDTO | null;
}

export interface ImportFolderNameDTO {
  folderName: string;
  problem: ImportProblemDTO | null;
}

export interface ImportOptionsDTO {
  folderName: string;
  environmentId: string;
  environmentName: string;
}

export interface ImportResultDTO {
  folderPath: string;
  folders: number;
  requests: number;
  environment: string;
  problem: ImportProblemDTO | null;
}

export const importClient = {
  chooseFile: () => call<ImportFileDTO | null>('ChooseImportFile', 'import.operation.choose'),
  plan: async (source: ImportSourceDTO, signal?: AbortSignal): Promise<ImportPlanDTO> => {
    const p = await call<ImportPlanDTO>('PlanImport', 'import.operation.plan', [{ text: '', name: '', path: '', url: '', ...source }], signal);
    return {
      ...p,
      tree: list<CollectionNodeDTO>(p.tree),
      variables: list<VariableDTO>(p.variables),
      servers: list<string>(p.servers),
      warnings: list<ImportWarningDTO>(p.warnings).map((w) => ({ ...w, items: list<string>(w.items) })),
      curl: p.curl ? { request: p.curl.request as RequestDTO, warnings: list<string>(p.curl.warnings) } : null,
      problem: p.problem ?? null,
    };
  },
  folderName: async (name: string): Promise<ImportFolderNameDTO> => {
    const r = await call<ImportFolderNameDTO>('ImportFolderName', 'import.operation.folder', [name]);
    return { folderName: r.folderName ?? '', problem: r.problem ?? null };
  },
  save: async (plan: string, options: ImportOptionsDTO): Promise<ImportResultDTO> => {
    const r = await call<ImportResultDTO>('SaveImport', 'import.operation.save', [plan, options]);
    return { ...r, problem: r.problem ?? null };
  },
};
