import { list, serviceCall } from '../client';

export interface LanguageDTO {
  language: string;
  languages: string[];
}

const check = (value: LanguageDTO | null): LanguageDTO => ({
  language: value?.language ?? '',
  languages: list<string>(value?.languages),
});

export const languageClient = {
  get: async () => check(await serviceCall<LanguageDTO>('LanguageService', 'Get', [], 'settings.language.operation.read')),
  set: async (code: string) =>
    check(await serviceCall<LanguageDTO>('LanguageService', 'Set', [code], 'settings.language.operation.set')),
};
