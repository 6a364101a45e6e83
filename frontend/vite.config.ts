import vue from '@vitejs/plugin-vue';
import { defineConfig, type Plugin } from 'vitest/config';

const here = (path: string) => decodeURIComponent(new URL(path, import.meta.url).pathname);

// The catalogues are the core's own files; their translator notes ("@" keys) stay out of the
// bundle.
function catalogueNotesDropped(): Plugin {
  return {
    name: 'dravo-catalogue-notes',
    enforce: 'pre',
    transform(code, id) {
      if (!/\/resources\/l10n\/[a-z]+\.json$/.test(id)) return null;
      const entries = Object.entries(JSON.parse(code) as Record<string, unknown>).filter(([key]) => !key.startsWith('@'));
      return { code: JSON.stringify(Object.fromEntries(entries)), map: null };
    },
  };
}

export default defineConfig({
  plugins: [catalogueNotesDropped(), vue()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The page's content security policy allows scripts of its own origin only.
    modulePreload: { polyfill: false },
    // The bundle is served from the program itself over loopback, so one large chunk costs no
    // download; the limit sits above today's main chunk so that real growth still shows.
    chunkSizeWarningLimit: 1600,
    rollupOptions: {
      // The transport is an entry of its own and keeps its exports: the page and any later
      // script share the one installed instance by importing the same chunk.
      input: { index: here('index.html'), transport: here('src/bridge/transport.ts') },
      preserveEntrySignatures: 'exports-only',
    },
  },
  test: {
    environment: 'node',
    include: ['test/**/*.test.ts'],
  },
});
