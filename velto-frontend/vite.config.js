import { randomUUID } from 'node:crypto';
import { writeFileSync, mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// One id per build: the entry script carries it and the build record names it, so the page can
// tell when the embedded pages were replaced under it.
const buildId = process.env.DRAVEL_BUILD_ID || randomUUID();
const buildTime = Date.now();

// Chunk names without their folders: "hud.<hash>.js", "entry.<hash>.css".
const chunkName = (info) => {
  const base = (info.name || 'chunk').replace(/^.*\//, '');
  return base === 'index' && info.facadeModuleId
    ? info.facadeModuleId.replace(/^.*\/src\//, '').replace(/\/index\.(vue|js)$/, '').replace(/\.(vue|js)$/, '').replace(/\//g, '-')
    : base;
};

function buildRecord() {
  let outDir;
  return {
    name: 'dravel-build-record',
    configResolved(config) {
      outDir = config.build.outDir;
    },
    closeBundle() {
      const record = JSON.stringify({ id: buildId, timestamp: buildTime });
      mkdirSync(resolve(outDir, '_build/builds/meta'), { recursive: true });
      writeFileSync(resolve(outDir, '_build/builds/latest.json'), record);
      writeFileSync(resolve(outDir, `_build/builds/meta/${buildId}.json`), record);
    },
  };
}

// The icon set's style sheet names four font formats; the pages ship only the WOFF2 one, declared
// in the global style sheet.
function iconFontWoff2Only() {
  return {
    name: 'dravel-icon-font-woff2-only',
    enforce: 'pre',
    transform(code, id) {
      if (!id.includes('materialdesignicons') || !id.endsWith('.css')) return null;
      return { code: code.replace(/@font-face\s*{[^}]*}/, ''), map: null };
    },
  };
}

// Hints in the shell for what every window loads next: the entry itself, the layouts, the error
// pages, the texts and the modules of the shell's script interface.
const PREFETCHED = /\/src\/(layouts\/|pages\/errors\/|texts\/i18n\.config|shell\/)/;
function shellHints() {
  return {
    name: 'dravel-shell-hints',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        if (!ctx.bundle) return html;
        const tags = [];
        for (const chunk of Object.values(ctx.bundle)) {
          if (chunk.type !== 'chunk') continue;
          const href = `/${chunk.fileName}`;
          if (chunk.isEntry) tags.push({ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href } });
          else if (chunk.facadeModuleId && PREFETCHED.test(chunk.facadeModuleId)) {
            tags.push({ tag: 'link', attrs: { rel: 'prefetch', href } });
            for (const css of chunk.viteMetadata?.importedCss ?? [])
              tags.push({ tag: 'link', attrs: { rel: 'prefetch', as: 'style', href: `/${css}` } });
          }
        }
        return tags.map((t) => ({ ...t, injectTo: 'head' }));
      },
    },
  };
}

export default defineConfig({
  base: '/',
  plugins: [vue(), iconFontWoff2Only(), shellHints(), buildRecord()],
  define: {
    __DRAVEL_BUILD_ID__: JSON.stringify(buildId),
  },
  build: {
    assetsDir: '_build',
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2048,
    // Every file stays a file of its own: the page table serves them by name.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: { entry: resolve(import.meta.dirname, 'index.html') },
      output: {
        entryFileNames: '_build/entry.[hash:8].js',
        chunkFileNames: (info) => `_build/${chunkName(info)}.[hash:8].js`,
        assetFileNames: (info) => {
          const name = (info.names && info.names[0]) || info.name || 'asset';
          const base = name.replace(/^.*\//, '').replace(/\.[^.]+$/, '');
          return `_build/${base === 'index' ? 'entry' : base}.[hash:8].[ext]`;
        },
      },
    },
  },
  test: {
    include: ['tests/unit/**/*.test.js'],
    globalSetup: ['tests/unit/generated.setup.js'],
    environment: 'node',
    silent: true,
  },
});
