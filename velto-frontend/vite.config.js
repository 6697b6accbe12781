import { randomUUID } from 'node:crypto';
import { readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import postcss from 'postcss';
import { baseCompile } from '@intlify/message-compiler';
import { classicChunks, classicRuntime } from './tools/classic-chunks.mjs';

// One id per build: the entry script carries it and the build record names it, so the page can
// tell when the embedded pages were replaced under it.
const buildId = process.env.DRAVEL_BUILD_ID || randomUUID();
const buildTime = Date.now();

// Chunk names without their folders: "hud.<hash>.js", "entry.<hash>.css".
// A part of a text table ("en-US.js?only=dravel.key_sequences") is "en-US.key_sequences".
const chunkName = (info) => {
  const part = /\/texts\/([\w-]+)\.js\?only=(?:[\w]+\.)*(\w+)$/.exec(info.facadeModuleId ?? '');
  if (part) return `${part[1]}.${part[2]}`;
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

// The component kit's style sheet cut to what the pages use, in two parts: `virtual:kit-base.css`
// (the rules of no class: the reset, the elements, the custom properties some kept rule reads) for
// every window, and `virtual:kit.css` (the rules of the kit's classes) for the windows that show a
// kit component or a kit class. A rule is kept when every class its selector needs is named in the
// pages' sources or in the kit components they import (classes under :not() and the like are not
// needed); a custom property is kept when a kept rule or the pages read it.
const KIT_COMPONENTS = ['button', 'field', 'input', 'select', 'checkbox', 'progress', 'icon', 'dialog'];
const KIT_IDS = { 'virtual:kit-base.css': '\0kit-base.css', 'virtual:overlay-kit-base.css': '\0overlay-kit-base.css', 'virtual:kit.css': '\0kit.css' };

// The words of some sources (class names among them).
const wordsOf = (texts) => new Set(texts.flatMap((t) => t.match(/[A-Za-z_][\w-]*/g) ?? []));
// The classes a selector needs (not those under :not() and the like).
const needed = (selector) =>
  [...selector.replace(/:(not|is|where|has)\((?:[^()]|\([^()]*\))*\)/g, '').matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].map((m) => m[1]);
// The element types a selector needs.
const neededTypes = (selector) =>
  [...selector.replace(/::?[\w-]+(\((?:[^()]|\([^()]*\))*\))?|[.#][\w-]+|\[[^\]]*\]/g, ' ').matchAll(/[a-zA-Z][\w-]*/g)].map((m) => m[0].toLowerCase());
const inKeyframes = (node) => node.parent?.type === 'atrule' && /keyframes$/.test(node.parent.name);
const reads = (text) => [...text.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]);
// The custom properties of `decls` read from `start` on, and those they read in turn.
function readClosure(decls, start) {
  const read = new Set(start);
  for (let grew = true; grew; ) {
    grew = false;
    for (const d of decls)
      if (d.prop.startsWith('--') && read.has(d.prop))
        for (const v of reads(d.value)) if (!read.has(v)) grew = read.add(v);
  }
  return read;
}
// Twice: a rule emptied may leave its at-rule empty.
const prune = (sheet) => {
  for (let i = 0; i < 2; i++) sheet.walk((n) => { if (n.nodes && !n.nodes.length) n.remove(); });
};

function kitSheets(root) {
  const require = createRequire(import.meta.url);
  const kitDir = join(dirname(require.resolve('buefy/package.json')), 'dist/esm');
  const walk = (dir) => readdirSync(dir).flatMap((n) => (statSync(join(dir, n)).isDirectory() ? walk(join(dir, n)) : [join(dir, n)]));
  const texts = walk(join(root, 'src')).filter((f) => /\.(vue|js|css)$/.test(f)).map((f) => readFileSync(f, 'utf8'));
  const pending = KIT_COMPONENTS.map((c) => `${c}.js`);
  for (const seen = new Set(); pending.length; ) {
    const file = pending.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    const text = readFileSync(join(kitDir, file), 'utf8');
    texts.push(text);
    for (const m of text.matchAll(/from '\.\/([^']+)'|import '\.\/([^']+)'/g)) pending.push(m[1] ?? m[2]);
  }
  const words = wordsOf(texts);

  const sheet = postcss.parse(readFileSync(join(kitDir, '../css/buefy.css'), 'utf8'));
  sheet.walkRules((rule) => {
    if (inKeyframes(rule)) return;
    const kept = rule.selectors.filter((sel) => needed(sel).every((c) => words.has(c)));
    if (kept.length) rule.selectors = kept;
    else rule.remove();
  });
  const hasClass = (node) => node.type === 'rule' && node.selectors.some((sel) => needed(sel).length > 0);
  const decls = [];
  sheet.walkDecls((d) => decls.push(d));
  const closure = (start) => readClosure(decls, start);
  const plain = decls.filter((d) => !d.prop.startsWith('--'));
  const ours = texts.flatMap(reads);
  // Those of every window: read by the pages or by a rule of no class; the rest only by the kit's.
  const baseVars = closure([...ours, ...plain.filter((d) => !hasClass(d.parent)).flatMap((d) => reads(d.value))]);
  const allVars = closure([...ours, ...plain.flatMap((d) => reads(d.value))]);
  for (const d of decls) if (d.prop.startsWith('--') && !allVars.has(d.prop)) d.remove();
  prune(sheet);

  // The two parts, each keeping the at-rules (media queries, layers) its rules sit in. A rule of
  // no class that sets custom properties of the kit's alone goes to the kit's part with those.
  const part = (base) => {
    const copy = sheet.clone();
    copy.walkRules((rule) => {
      if (inKeyframes(rule)) return;
      if (hasClass(rule)) {
        if (base) rule.remove();
        return;
      }
      rule.walkDecls((d) => {
        const forBase = !d.prop.startsWith('--') || baseVars.has(d.prop);
        if (forBase !== base) d.remove();
      });
    });
    if (!base) copy.walkAtRules((a) => { if (/keyframes$/.test(a.name)) a.remove(); });
    prune(copy);
    return copy.toString();
  };
  const base = part(true);
  return { '\0kit-base.css': base, '\0overlay-kit-base.css': base, '\0kit.css': part(false) };
}

function kitCss() {
  let root;
  let sheets;
  return {
    name: 'dravel-kit-css',
    enforce: 'pre',
    configResolved(config) {
      root = config.root;
    },
    resolveId(id) {
      return KIT_IDS[id];
    },
    load(id) {
      if (!Object.values(KIT_IDS).includes(id)) return null;
      sheets ??= kitSheets(root);
      return sheets[id];
    },
  };
}

// The overlays' global sheet (their entry imports `virtual:overlay-kit-base.css` and
// `styles/global.css?overlays`, the same rules as every other window's) cut to what the overlays'
// sources show: a rule is kept when every class its selector needs is named in the sources the
// overlays' entry imports (followed through their imports) and every element type in it is one
// their templates make (or html, body); a custom property when a kept rule or those sources read
// it; a keyframes block when a kept rule or those sources name it.
const OVERLAY_ENTRY = 'src/overlay-entry.js';
const OVERLAY_SHEETS = /^\0overlay-kit-base\.css$|\/src\/styles\/global\.css\?overlays$/;

function overlaySources(root) {
  const texts = [];
  const pending = [resolve(root, OVERLAY_ENTRY)];
  for (const seen = new Set(); pending.length; ) {
    const file = pending.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    const text = readFileSync(file, 'utf8');
    texts.push([file, text]);
    for (const m of text.matchAll(/(?:from |import\(?)'(\.\.?\/[^'?]+)(?:\?[^']*)?'/g)) pending.push(resolve(dirname(file), m[1]));
  }
  const tags = new Set(['html', 'body']);
  for (const [file, text] of texts) if (file.endsWith('.vue')) for (const m of text.matchAll(/<([a-zA-Z][\w-]*)/g)) tags.add(m[1].toLowerCase());
  return { texts: texts.map(([, t]) => t), tags };
}

function overlaySheet(css, { texts, tags }) {
  const words = wordsOf(texts);
  const sheet = postcss.parse(css);
  sheet.walkRules((rule) => {
    if (inKeyframes(rule)) return;
    const kept = rule.selectors.filter((sel) => needed(sel).every((c) => words.has(c)) && neededTypes(sel).every((t) => tags.has(t)));
    if (kept.length) rule.selectors = kept;
    else rule.remove();
  });
  const decls = [];
  sheet.walkDecls((d) => decls.push(d));
  const plain = decls.filter((d) => !d.prop.startsWith('--') && !inKeyframes(d.parent));
  const read = readClosure(decls, [...texts.flatMap(reads), ...plain.flatMap((d) => reads(d.value))]);
  for (const d of decls) if (d.prop.startsWith('--') && !read.has(d.prop)) d.remove();
  const named = wordsOf([...texts, ...plain.map((d) => d.value)]);
  sheet.walkAtRules((a) => { if (/keyframes$/.test(a.name) && !named.has(a.params)) a.remove(); });
  prune(sheet);
  return sheet.toString();
}

function overlayCss() {
  let root;
  let sources;
  return {
    name: 'dravel-overlay-css',
    configResolved(config) {
      root = config.root;
    },
    transform(code, id) {
      if (!OVERLAY_SHEETS.test(id)) return null;
      sources ??= overlaySources(root);
      return { code: overlaySheet(code, sources), map: null };
    },
  };
}

// The overlays' document: the shell (index.html) with the overlays' entry for its script, so both
// carry the same inline scripts.
const OVERLAY_HTML = resolve(import.meta.dirname, 'overlay.html');
function overlayDocument() {
  return {
    name: 'dravel-overlay-document',
    resolveId(id) {
      return id === OVERLAY_HTML ? OVERLAY_HTML : null;
    },
    load(id) {
      if (id !== OVERLAY_HTML) return null;
      const shell = readFileSync(resolve(import.meta.dirname, 'index.html'), 'utf8');
      const html = shell.replace('src="/src/entry.js"', 'src="/src/overlay-entry.js"');
      if (html === shell) throw new Error('index.html: no entry script for the overlays\' document to replace');
      return html;
    },
  };
}

// The texts of each locale compiled at build time into the translation runtime's message trees,
// so the pages carry no message compiler: a text of no placeholder or mark of the message syntax
// stays a plain string (the runtime shows those as they are), the others become trees. A text the
// compiler rejects fails the build.
// `en-US.js?only=dravel.key_sequences` is that part of the table alone, each text a string or its
// parts (strings and `{ name }` placeholders), for a window that shows its few texts without the
// runtime (src/texts/small.js); a text there of other syntax (plural, linked, list) fails the build.
const TEXT_FILES = /\/src\/texts\/(en-US|zh-CN)\.js(\?only=([\w.]+))?$/;

function compileTexts(tree, path = [], compile = (ast) => ast) {
  return Object.fromEntries(
    Object.entries(tree).map(([key, value]) => {
      const at = [...path, key];
      if (typeof value === 'object') return [key, compileTexts(value, at, compile)];
      const errors = [];
      const { ast } = baseCompile(value, { jit: true, location: false, minify: true, onError: (e) => errors.push(e.message) });
      if (errors.length) throw new Error(`text ${at.join('.')}: ${errors.join('; ')}`);
      return [key, ast.b.t === 2 && typeof ast.b.s === 'string' ? ast.b.s : compile(ast, at)];
    }),
  );
}

// Message nodes: 2 a message, 3 text, 4 a named placeholder, 9 a literal.
function textParts(ast, at) {
  const parts = ast.b.t === 2 ? ast.b.i.map((n) => (n.t === 3 || n.t === 9 ? n.v : n.t === 4 ? { name: n.k } : undefined)) : [undefined];
  if (parts.includes(undefined)) throw new Error(`text ${at.join('.')}: only text and named placeholders can be shown without the translation runtime`);
  return parts;
}

function precompiledTexts() {
  return {
    name: 'dravel-precompiled-texts',
    async transform(code, id) {
      const match = TEXT_FILES.exec(id);
      if (!match) return null;
      const file = id.replace(/\?.*$/, '');
      const { default: texts } = await import(`${pathToFileURL(file).href}?t=${Date.now()}`);
      for (const dep of ['site.js']) this.addWatchFile(resolve(dirname(file), dep));
      if (!match[3]) return { code: `export default ${JSON.stringify(compileTexts(texts))};\n`, map: null };
      const keys = match[3].split('.');
      const part = keys.reduce((node, k) => node?.[k], texts);
      if (typeof part !== 'object') throw new Error(`texts ${match[3]}: no such part of ${file}`);
      const only = keys.reduceRight((inner, k) => ({ [k]: inner }), compileTexts(part, keys, textParts));
      return { code: `export default ${JSON.stringify(only)};\n`, map: null };
    },
  };
}

// Hints in the shell for what every window loads next: the entry itself, the error pages, the
// texts' loader and the modules of the shell's script interface (a window's layout and its locale's
// texts are its own: the start loads them). The overlays' document has none: its start is its
// entry's own imports.
const PREFETCHED = /\/src\/(pages\/errors\/|texts\/i18n\.config|shell\/)/;
function shellHints() {
  return {
    name: 'dravel-shell-hints',
    transformIndexHtml: {
      order: 'post',
      handler(html, ctx) {
        if (!ctx.bundle || ctx.chunk?.name !== 'entry') return html;
        const tags = [{ tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${ctx.chunk.fileName}` } }];
        for (const chunk of Object.values(ctx.bundle)) {
          if (chunk.type !== 'chunk') continue;
          const href = `/${chunk.fileName}`;
          if (chunk.facadeModuleId && PREFETCHED.test(chunk.facadeModuleId)) {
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

// Vue's runtime, the chunk of its packages every window loads, runs as a classic script that keeps
// its exports in a global (classicRuntime).
const RUNTIME = { chunk: 'vue-runtime', global: '__dravel_vue_runtime__' };
const RUNTIME_MODULES = /node_modules[\\/](@vue[\\/](runtime-core|runtime-dom|reactivity|shared)|vue)[\\/]/;

// What the main document's entry loads at its start beyond its own imports, whatever the window:
// the start of every window but the overlays, the translation runtime and its texts' loader, the
// shell's interface. These and what they import run as classic scripts (tools/classic-chunks.mjs).
const START_CHUNKS = /\/src\/(start\/full\.js|texts\/i18n\.config\.js|shell\/)|\/node_modules\/vue-i18n\//;

export default defineConfig({
  base: '/',
  plugins: [vue(), overlayDocument(), kitCss(), overlayCss(), precompiledTexts(), shellHints(), classicRuntime(RUNTIME), classicChunks({ mainEntry: 'entry', start: START_CHUNKS, runtime: RUNTIME }), buildRecord()],
  define: {
    __DRAVEL_BUILD_ID__: JSON.stringify(buildId),
    // The translation runtime's composition interface alone: no legacy interface, no components.
    __VUE_I18N_LEGACY_API__: 'false',
    __VUE_I18N_FULL_INSTALL__: 'false',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
    // The texts come compiled (precompiledTexts below): no message compiler in the pages.
    __INTLIFY_DROP_MESSAGE_COMPILER__: 'true',
  },
  build: {
    assetsDir: '_build',
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2048,
    // Every file stays a file of its own: the page table serves them by name.
    assetsInlineLimit: 0,
    rollupOptions: {
      input: { entry: resolve(import.meta.dirname, 'index.html'), overlays: OVERLAY_HTML },
      output: {
        // The pages' table is a chunk of its own, not part of the entry's: the start it loads imports
        // it, and the entry, run as a classic script after the start's chunks, must be imported by
        // none of them (classicChunks).
        codeSplitting: { groups: [{ name: RUNTIME.chunk, test: RUNTIME_MODULES }, { name: 'routes', test: /\/src\/start\/routes\.js$/, includeDependenciesRecursively: false }] },
        entryFileNames: '_build/[name].[hash:8].js',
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
