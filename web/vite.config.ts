/// <reference types="vitest/config" />
import { defineConfig, loadEnv, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { resolveBuildConfig } from './config';
import { withoutEchoedPhrases } from './i18n/compactEnglish';

const escapeHtml = (value: string) =>
  value.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// The shell document names the product web site, which is a build setting.
function shellDocumentSettings(website: string): Plugin {
  const installGuide = new URL('install.html', website.endsWith('/') ? website : `${website}/`).href;
  const asJson = (value: string) => JSON.stringify(value).replace(/</g, '\\u003c');
  return {
    name: 'pelko-shell-document',
    transformIndexHtml: (html) =>
      html
        .replaceAll('"%PELKO_WEBSITE_JSON%"', asJson(website))
        .replaceAll('%PELKO_INSTALL_GUIDE%', escapeHtml(installGuide))
        .replaceAll('%PELKO_WEBSITE%', escapeHtml(website)),
  };
}

// The English table ships without the phrases that are their own key.
function compactEnglishTable(): Plugin {
  return {
    name: 'pelko-compact-english',
    enforce: 'pre',
    apply: 'build',
    transform(code, id) {
      if (!id.endsWith('/i18n/tables/en.json')) return null;
      return { code: JSON.stringify(withoutEchoedPhrases(JSON.parse(code))), map: null };
    },
  };
}

export default defineConfig(({ mode }) => {
  const settings = resolveBuildConfig(loadEnv(mode, process.cwd(), 'VITE_'));
  return {
    // Relative asset addresses: the host serves the build from pelko://localhost/.
    base: './',
    plugins: [react(), tailwindcss(), shellDocumentSettings(settings.productWebsite), compactEnglishTable()],
    server: { host: '127.0.0.1', port: 5173, strictPort: true },
    build: {
      // The KaTeX and highlighting stylesheets come with their on-demand chunks;
      // what the first load draws is in the one stylesheet of the shell document.
      cssCodeSplit: true,
      modulePreload: { polyfill: false },
      target: 'es2022',
      rollupOptions: {
        output: {
          entryFileNames: 'assets/[name]-[hash].js',
          chunkFileNames: 'assets/[name]-[hash].js',
          assetFileNames: (asset) =>
            asset.names.some((n) => n.endsWith('.css'))
              ? 'assets/style-[hash][extname]'
              : 'assets/[name]-[hash][extname]',
        },
      },
    },
    test: {
      environment: 'node',
      include: ['**/*.test.{ts,tsx}'],
      exclude: ['node_modules/**', 'dist/**'],
      setupFiles: ['./testSetup.ts'],
      testTimeout: 30_000,
    },
  };
});
