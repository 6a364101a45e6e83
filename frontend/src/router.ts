// Routes in hash history; a route's name is also its section. The order here is the order of
// the sections in the sidebar and of their shortcuts.

import type { Component } from 'vue';
import { createRouter, createWebHashHistory, type RouteRecordRaw, type Router } from 'vue-router';

import type { IconName } from './ruvel/icons';

export type Place = 'primary' | 'secondary';
export type Group = 'debugging' | 'servers' | 'knowledge' | '';

export interface Section {
  name: string;
  path: string;
  titleKey: string;
  icon: IconName;
  place: Place;
  group: Group;
  hidden?: boolean;
}

export const SECTIONS: readonly Section[] = [
  { name: 'traffic', path: '/traffic', titleKey: 'app.section.traffic', icon: 'traffic', place: 'primary', group: 'debugging' },
  { name: 'api-client', path: '/api-client', titleKey: 'app.section.api-client', icon: 'send', place: 'primary', group: 'debugging' },
  { name: 'mocks', path: '/mocks', titleKey: 'app.section.mocks', icon: 'mock', place: 'primary', group: 'debugging' },
  { name: 'mock-servers', path: '/mock-servers', titleKey: 'app.section.mock-servers', icon: 'server', place: 'primary', group: 'servers' },
  { name: 'monitoring', path: '/monitoring', titleKey: 'app.section.monitoring', icon: 'gauge', place: 'primary', group: 'servers' },
  { name: 'notes', path: '/notes', titleKey: 'app.section.notes', icon: 'notes', place: 'primary', group: 'knowledge' },
  { name: 'settings', path: '/settings', titleKey: 'app.section.settings', icon: 'settings', place: 'secondary', group: '' },
  { name: 'not-found', path: '/:missing(.*)*', titleKey: 'app.section.not-found', icon: 'help', place: 'secondary', group: '', hidden: true },
];

export const VISIBLE_SECTIONS = SECTIONS.filter((s) => !s.hidden);

export function sectionOf(name: unknown): Section | undefined {
  return SECTIONS.find((s) => s.name === name);
}

// Pages whose feature is not in this build yet show the section's empty state.
const placeholder = () => import('./pages/SectionPlaceholder.vue');
type Page = () => Promise<{ default: Component }>;
const placeholderPage: Page = placeholder;
const PAGES: Record<string, Page> = {
  'not-found': () => import('./pages/NotFoundPage.vue'),
  'api-client': () => import('./pages/api-client/ApiClientPage.vue'),
  mocks: () => import('./pages/mocks/MocksPage.vue'),
  'mock-servers': () => import('./pages/mock-servers/MockServersPage.vue'),
  monitoring: () => import('./pages/monitoring/MonitoringPage.vue'),
  notes: () => import('./pages/notes/NotesPage.vue'),
  settings: () => import('./pages/settings/SettingsPage.vue'),
  traffic: () => import('./pages/traffic/TrafficPage.vue'),
};

export function createAppRouter(): Router {
  const routes: RouteRecordRaw[] = [
    { path: '/', redirect: '/traffic' },
    ...SECTIONS.map(
      (s): RouteRecordRaw => ({
        path: s.path,
        name: s.name,
        component: PAGES[s.name] ?? placeholderPage,
        meta: { section: s },
      }),
    ),
  ];
  return createRouter({ history: createWebHashHistory(), routes });
}
