// Settings, theme and language of the whole application.

import { defineStore } from 'pinia';
import { ref } from 'vue';

import { failureOf } from '../bridge/errors';
import { languageClient, type LanguageDTO } from '../bridge/clients/language';
import { checkSettings, settingsClient, type Appearance, type SettingsDTO } from '../bridge/clients/settings';
import { on } from '../bridge/events';
import { LANGUAGES, language as currentLanguage, normalise, setLanguage as makeCurrent } from '../l10n/catalog';
import type { Language } from '../l10n/numbers';
import { followSystemTheme, resolveTheme, type Theme } from '../theme/theme';
import { latest } from '../ruvel/latest';

export const useSettingsStore = defineStore('settings', () => {
  const settings = ref<SettingsDTO | null>(null);
  const theme = ref<Theme>('light');
  const appearance = ref<Appearance>('system');
  const language = ref<Language>(currentLanguage());
  const languages = ref<string[]>([...LANGUAGES]);
  const error = ref('');
  const loads = latest();

  function applySettings(value: SettingsDTO) {
    settings.value = value;
    appearance.value = value.appearance;
    theme.value = resolveTheme(value.appearance);
  }

  function applyLanguage(value: LanguageDTO) {
    if (value.languages.length > 0) languages.value = value.languages;
    makeCurrent(value.language);
    language.value = currentLanguage();
  }

  async function load() {
    const started = loads();
    try {
      const value = await settingsClient.get();
      if (started()) applySettings(value);
    } catch (reason) {
      if (started()) error.value = failureOf(reason).message;
    }
  }

  async function save(value: SettingsDTO): Promise<boolean> {
    const started = loads();
    error.value = '';
    try {
      const saved = await settingsClient.save(value);
      if (started()) applySettings(saved);
      return true;
    } catch (reason) {
      if (started()) error.value = failureOf(reason).message;
      return false;
    }
  }

  async function setAppearance(next: Appearance): Promise<boolean> {
    if (!settings.value) return false;
    return save({ ...settings.value, appearance: next });
  }

  /** Boot: the core's language, else the web view's own. */
  async function loadLanguage() {
    try {
      applyLanguage(await languageClient.get());
    } catch {
      makeCurrent(normalise(typeof navigator === 'undefined' ? '' : navigator.language));
      language.value = currentLanguage();
    }
  }

  async function setLanguage(code: string): Promise<boolean> {
    if (code === language.value) return true;
    error.value = '';
    try {
      applyLanguage(await languageClient.set(code));
      return true;
    } catch (reason) {
      error.value = failureOf(reason).message;
      return false;
    }
  }

  /** Events of the core and the system's colour scheme; returns the function that stops them. */
  function subscribe(): () => void {
    const stops = [
      on('settings:changed', (data) => {
        if (data && typeof data === 'object') {
          loads.drop();
          applySettings(checkSettings(data));
        }
      }),
      on('language:changed', (data) => {
        if (typeof data === 'string') applyLanguage({ language: data, languages: [] });
        else if (data && typeof data === 'object') applyLanguage(data);
      }),
      followSystemTheme(() => {
        if (settings.value && appearance.value === 'system') theme.value = resolveTheme('system');
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }

  return {
    settings, theme, appearance, language, languages, error,
    load, save, setAppearance, loadLanguage, setLanguage, applySettings, applyLanguage, subscribe,
  };
});
