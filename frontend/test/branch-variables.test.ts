// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { SuggestionDTO } from '../src/bridge/clients/client';
import { register, setLanguage, t } from '../src/l10n/catalog';
import BranchVariablesDialog from '../src/pages/traffic/BranchVariablesDialog.vue';
import { canSave, chosenVariables, credentialsLeftInside, initialChoice, saveOptions } from '../src/pages/traffic/branch-variables';
import { useApiClientStore } from '../src/stores/api-client';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  core = new FakeCore();
  setActivePinia(createPinia());
  setLanguage('en');
});

const settle = async () => {
  await nextTick();
  await new Promise((resolve) => setTimeout(resolve, 0));
};

const s = (key: string, extra: Partial<SuggestionDTO> = {}): SuggestionDTO => ({
  key, value: `v-${key}`, kind: 'header', source: 'X-Team', count: 2, secret: false, ...extra,
});

describe('save-group choices', () => {
  const suggestions = [s('baseUrl', { kind: 'baseUrl', source: '', value: 'http://127.0.0.1:8080' }), s('team'), s('token', { secret: true, source: 'Authorization' })];

  it('chooses checked, named rows under their trimmed names and refuses duplicates and a blank new environment', () => {
    const cases: { rows: [string, boolean][]; env: string; name: string; chosen: string[]; save: boolean }[] = [
      { rows: [['baseUrl', true], ['team', true], ['token', true]], env: 'e1', name: '', chosen: ['baseUrl', 'team', 'token'], save: true },
      { rows: [[' host ', true], ['', true], ['token', false]], env: 'e1', name: '', chosen: ['host'], save: true },
      { rows: [['same', true], ['same ', true], ['token', false]], env: 'e1', name: '', chosen: ['same', 'same'], save: false },
      { rows: [['a', true], ['b', false], ['c', false]], env: '', name: '  ', chosen: ['a'], save: false },
      { rows: [['a', false], ['b', false], ['c', false]], env: '', name: '', chosen: [], save: true },
    ];
    for (const c of cases) {
      const choice = { rows: c.rows.map(([name, checked]) => ({ name, checked })), environmentId: c.env, environmentName: c.name };
      const chosen = chosenVariables(suggestions, choice.rows);
      expect(chosen.map((v) => v.key)).toEqual(c.chosen);
      expect(canSave(chosen, choice, false)).toBe(c.save);
      expect(canSave(chosen, choice, true)).toBe(false);
    }
  });

  it('starts at the first environment, or a new one named after the group, and sends nothing without variables', () => {
    expect(initialChoice(suggestions, [{ id: 'e1' }, { id: 'e2' }], 'h/api')).toMatchObject({ environmentId: 'e1', environmentName: 'h/api' });
    const fresh = initialChoice(suggestions, [], 'h/api');
    expect(fresh.environmentId).toBe('');
    expect(saveOptions([], fresh)).toEqual({ variables: [], environmentId: '', environmentName: '' });
    expect(saveOptions([suggestions[1]!], { ...fresh, environmentName: ' Dev ' })).toMatchObject({ environmentId: '', environmentName: 'Dev' });
    expect(saveOptions([suggestions[1]!], { ...fresh, environmentId: 'e1' })).toMatchObject({ environmentId: 'e1', environmentName: '' });
  });

  it('warns while a recorded credential would stay in the request files', () => {
    expect(credentialsLeftInside(suggestions, suggestions)).toBe(false);
    expect(credentialsLeftInside(suggestions, suggestions.slice(0, 2))).toBe(true);
    expect(credentialsLeftInside([s('sid', { kind: 'cookie', source: 'sid' })], [])).toBe(true);
    expect(credentialsLeftInside([s('key', { source: 'X-API-Key' })], [])).toBe(true);
    expect(credentialsLeftInside([s('team')], [])).toBe(false);
  });
});

describe('BranchVariablesDialog', () => {
  const suggestions = [s('team'), s('region', { kind: 'query', source: 'region', count: 3 })];

  it('turns into "Save as is" when every row is unchecked and disables saving on duplicate names', async () => {
    const dialog = mount(BranchVariablesDialog, {
      props: { label: '127.0.0.1:8080/api', endpoints: 3, suggestions, environments: [], busy: false },
      attachTo: document.body,
    });
    await settle();
    const body = () => document.body;
    const save = () => [...body().querySelectorAll<HTMLButtonElement>('.branch-variables__save')][0]!;
    expect(body().textContent).toContain('The group has 3 endpoints.');
    expect(save().textContent).toContain('Save with variables');
    const envName = body().querySelector<HTMLInputElement>('.branch-variables__target input')!;
    expect(envName.placeholder).toBe('Environment name');
    expect(envName.getAttribute('aria-label')).toBe('New environment name');
    const names = [...body().querySelectorAll<HTMLInputElement>('.branch-variables__name')];
    names[1]!.value = 'team';
    names[1]!.dispatchEvent(new Event('input'));
    await nextTick();
    expect(body().textContent).toContain(t('traffic.variables.duplicated'));
    expect(save().disabled).toBe(true);

    for (const box of body().querySelectorAll<HTMLInputElement>('.branch-variables__check')) box.click();
    await nextTick();
    expect(save().textContent).toContain('Save as is');
    expect(body().textContent).toContain(t('traffic.variables.none'));
    expect(body().querySelector('.branch-variables__target')).toBeNull();
    save().click();
    expect(dialog.emitted('save')?.[0]).toEqual([{ variables: [], environmentId: '', environmentName: '' }]);
    dialog.unmount();
  });

  it('reads in Russian', async () => {
    setLanguage('ru');
    const dialog = mount(BranchVariablesDialog, {
      props: { label: 'h', endpoints: 5, suggestions, environments: [{ id: 'e1', name: 'Dev' }], busy: false },
      attachTo: document.body,
    });
    expect(document.body.textContent).toContain('В группе 5 эндпоинтов.');
    expect(document.body.textContent).toContain('Сохранить с переменными');
    await settle();
    dialog.unmount();
  });
});

describe('the api-client store saving a recorded group', () => {
  it('plans and saves through the client service and reloads environments when variables went to one', async () => {
    core.answer('ClientService', 'PlanBranch', (host, path) => ({ endpoints: host === 'h' && path === '/' ? 2 : 0, suggestions: null }));
    core.answer('ClientService', 'SaveBranch', () => ({ folderPath: 'h', created: 2, environment: 'Dev' }));
    core.answer('ClientService', 'Environments', () => [{ id: 'e1', name: 'Dev', variables: [] }]);
    core.answer('ClientService', 'ActiveEnvironment', () => '');
    core.answer('ClientService', 'Tree', () => []);
    const store = useApiClientStore();
    expect(await store.planBranch('h', '/')).toEqual({ endpoints: 2, suggestions: [] });
    const saved = await store.saveBranch('h', '/', { variables: [], environmentId: 'e1', environmentName: '' });
    expect(saved.created).toBe(2);
    await vi.waitFor(() => expect(store.environments).toEqual([{ id: 'e1', name: 'Dev', variables: [] }]));
    expect(core.calls.find((c) => c.method === 'SaveBranch')?.args).toEqual(['h', '/', { variables: [], environmentId: 'e1', environmentName: '' }]);
  });

  it('passes a failure to the caller', async () => {
    core.answer('ClientService', 'PlanBranch', () => {
      throw new Error('this group has no recorded requests');
    });
    await expect(useApiClientStore().planBranch('h', '/')).rejects.toBeTruthy();
  });
});
