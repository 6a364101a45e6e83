/// <reference types="vite/client" />
import type { Section } from './router';

declare module 'vue-router' {
  interface RouteMeta {
    section?: Section;
  }
}
