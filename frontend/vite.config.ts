import { defineConfig } from 'vitest/config';

const here = (path: string) => decodeURIComponent(new URL(path, import.meta.url).pathname);

export default defineConfig({
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The page's content security policy allows scripts of its own origin only.
    modulePreload: { polyfill: false },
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
