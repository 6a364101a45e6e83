// Boot, in order: the transport, the window guards, the catalogues, the application with its
// store, router and error reporting, the language; then mount, also when the language failed.

import { createPinia } from 'pinia';
import { createApp } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import App from './App.vue';
import { statisticsClient } from './bridge/clients/statistics';
import { installTransport } from './bridge/transport';
import { installGuards } from './frame/guards';
import { installErrorReporting } from './frame/reporting';
import { register } from './l10n/catalog';
import { createAppRouter } from './router';
import './ruvel/styles/tokens.css';
import './ruvel/styles/base.css';
import { useSettingsStore } from './stores/settings';

installTransport();
installGuards();
register({ en, ru });

const app = createApp(App);
app.use(createPinia());
app.use(createAppRouter());
installErrorReporting(app, (location) => statisticsClient.reportInterfaceError(location));

void useSettingsStore()
  .loadLanguage()
  .finally(() => app.mount('#app'));
