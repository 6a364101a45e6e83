import { list, serviceCall } from '../client';

// The API client's calls that the traffic page makes to save an endpoint group as requests.

export interface SuggestionDTO {
  key: string;
  value: string;
  kind: string;
  source?: string;
  prefix?: string;
  count: number;
  secret: boolean;
}

export interface BranchPlanDTO {
  endpoints: number;
  suggestions: SuggestionDTO[];
}

export interface BranchOptionsDTO {
  environmentId: string;
  environmentName: string;
  variables: SuggestionDTO[];
}

export interface BranchImportDTO {
  folderPath: string;
  created: number;
  environment?: string;
}

export interface EnvironmentRefDTO {
  id: string;
  name: string;
}

const S = 'ClientService';
const call = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>(S, method, args, `shared.operation.${key}`);

export const apiClientBranchClient = {
  planBranch: async (host: string, path: string): Promise<BranchPlanDTO> => {
    const plan = await call<BranchPlanDTO>('PlanBranch', 'planning-group', [host, path]);
    return { endpoints: plan.endpoints, suggestions: list<SuggestionDTO>(plan.suggestions) };
  },
  saveBranch: (host: string, path: string, options: BranchOptionsDTO) =>
    call<BranchImportDTO>('SaveBranch', 'saving-group', [host, path, options]),
  environments: async () =>
    list<EnvironmentRefDTO>(await call('Environments', 'loading-environments')).map((e) => ({ id: e.id, name: e.name })),
};
