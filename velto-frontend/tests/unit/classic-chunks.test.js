import { describe, expect, test } from 'vitest';
import { Script, createContext } from 'node:vm';
import { REGISTRY, classicChunks, classicRuntime, writtenNames } from '../../tools/classic-chunks.mjs';
import { parseAst } from 'vite';

// A bundle as the build makes it: Vue's runtime facade, two chunks the entry imports (util, b), one
// its start loads later (late), a page (a module of its own), the overlays' entry.
const chunk = (fileName, code, { imports = [], dynamicImports = [], isEntry = false, name = fileName.replace(/^_build\/|\.js$/g, ''), moduleIds = [] } = {}) => ({
  type: 'chunk', fileName, code, imports, dynamicImports, isEntry, name, moduleIds, viteMetadata: { importedCss: new Set() },
});
const html = (src) => ({
  type: 'asset',
  fileName: src === 'entry' ? 'index.html' : 'overlay.html',
  source: `<head>\n  <script src="/_build/vue-runtime.classic.js"></script>\n  <script type="module" crossorigin src="/_build/${src}.js"></script>\n  <link rel="modulepreload" crossorigin href="/_build/util.js">\n</head>\n<body></body>`,
});
function bundle(overrides = {}) {
  const chunks = [
    chunk('_build/vue-runtime.js', 'export{};', { name: 'vue-runtime' }),
    chunk('_build/util.js', 'import{r as x}from"./vue-runtime.js";let n=x+1;function f(){let n=0;n++;return n}function t(){return n}export{t,f as u};', { imports: ['_build/vue-runtime.js'] }),
    chunk('_build/b.js', 'import{t as e}from"./util.js";const g=()=>e()*10;export{g};', { imports: ['_build/util.js'] }),
    chunk('_build/late.js', 'import{g as e}from"./b.js";const s=()=>`started ${e()}`;export{s as startFull};', { imports: ['_build/b.js'], moduleIds: ['/src/start/full.js'] }),
    chunk('_build/entry.js', 'import{t as e}from"./util.js";globalThis.first=e();import(`./late.js`).then(({startFull:s})=>{globalThis.out=s()});globalThis.page=()=>import("./page.js");', { imports: ['_build/util.js'], dynamicImports: ['_build/late.js', '_build/page.js'], isEntry: true }),
    // Of the start too, imported by none of the others: it runs before the entry all the same.
    chunk('_build/x.js', 'globalThis.x=1;', { moduleIds: ['/src/start/full.js'] }),
    chunk('_build/page.js', 'import{g as e}from"./b.js";import{t}from"./util.js";export{e as p,t};', { imports: ['_build/b.js', '_build/util.js'] }),
    chunk('_build/overlays.js', 'import{t as e}from"./util.js";globalThis.out=e();globalThis.later=()=>import("./late.js");', { imports: ['_build/util.js'], dynamicImports: ['_build/late.js'], isEntry: true }),
    ...Object.values(overrides),
  ];
  const all = Object.fromEntries(chunks.map((c) => [c.fileName, c]));
  for (const [k, v] of Object.entries(overrides)) all[k] = v;
  for (const doc of [html('entry'), html('overlays')]) all[doc.fileName] = doc;
  return all;
}
function build(b, options = {}) {
  const emitted = {};
  const plugin = classicChunks({ mainEntry: 'entry', start: /\/src\/start\/full\.js$/, runtime: { chunk: 'vue-runtime', global: 'vueRuntime' }, ...options });
  plugin.generateBundle.handler.call({ emitFile: (f) => (emitted[f.fileName] = f.source) }, {}, b);
  return emitted;
}
const scriptsOf = (doc) => [...String(doc.source).matchAll(/<script defer crossorigin src="\/([^"]+)"><\/script>/g)].map((m) => m[1]);
// A document's classic scripts run in order, in a context of their own with Vue's runtime.
async function run(b, emitted, doc) {
  const context = createContext({ vueRuntime: { r: 1 }, document: { baseURI: 'http://x/' }, URL, Promise });
  for (const file of scriptsOf(b[doc])) new Script(emitted[file]).runInContext(context);
  await new Promise((r) => setTimeout(r, 0));
  return context;
}

describe("the start's chunks as classic scripts", () => {
  test('the main document runs each after those it imports and its entry last, and the entry starts with them', async () => {
    const b = bundle();
    const emitted = build(b);
    const scripts = scriptsOf(b['index.html']).map((f) => f.replace(/\.classic\.[\w-]{8}\.js$/, ''));
    expect(scripts).toEqual(['_build/util', '_build/b', '_build/late', '_build/x', '_build/entry']);
    expect(String(b['index.html'].source)).not.toMatch(/type="module"|modulepreload/);
    const context = await run(b, emitted, 'index.html');
    expect([context.first, context.out]).toEqual([2, 'started 20']);
    // Later the page, a module, takes what it imports from the registry, not from the facades.
    expect(b['_build/page.js'].code).not.toMatch(/from"\.\/(util|b)\.js"/);
    expect(Object.keys(context[REGISTRY])).toEqual(['util', 'b', 'late', 'x', 'entry']);
  });

  test("the overlays' document runs what its entry imports alone, before its module script", async () => {
    const b = bundle();
    const emitted = build(b);
    expect(scriptsOf(b['overlay.html']).map((f) => f.replace(/\.classic\.[\w-]{8}\.js$/, ''))).toEqual(['_build/util']);
    expect(String(b['overlay.html'].source)).toMatch(/classic\.[\w-]{8}\.js"><\/script>\n {2}<script type="module" crossorigin src="\/_build\/overlays\.js">/);
    const context = await run(b, emitted, 'overlay.html');
    // The module script, its import of util read from the registry, runs after.
    new Script(b['_build/overlays.js'].code).runInContext(context);
    expect(context.out).toBe(2);
    // The start's chunk it may load later comes through its facade, which runs what the document
    // did not run (b, not util), then the chunk's own script.
    expect(b['_build/overlays.js'].code).toContain('import("/_build/late.js")');
    expect(b['_build/late.js'].code).toMatch(/^import"\.\/b\.js";import"\.\/late\.classic\.[\w-]{8}\.js";const/);
  });

  test.each([
    ['a document that runs a chunk before one it imports', {}, { order: (doc, order) => (doc === 'index.html' ? [order[1], order[0], ...order.slice(2)] : order) }, /index\.html: _build\/b\.js runs before _build\/util\.js/],
    ['chunks that import each other', { '_build/util.js': chunk('_build/util.js', 'import{g}from"./b.js";export{g as t};', { imports: ['_build/b.js'] }) }, {}, /import each other/],
    ['an export written after its declaration', { '_build/util.js': chunk('_build/util.js', 'let n=1;function f(){n++}export{n as t,f as u};') }, {}, /_build\/util\.js: exports written after their declaration: n/],
    ['a chunk of the start that imports the entry', { '_build/late.js': chunk('_build/late.js', 'import{t}from"./entry.js";export{t as startFull};', { imports: ['_build/entry.js'], moduleIds: ['/src/start/full.js'] }) }, {}, /does not run last/],
    ['a chunk whose code does not parse as a script', { '_build/b.js': chunk('_build/b.js', 'import{t as e}from"./util.js";const g=()=>e();export{g};await 1;', { imports: ['_build/util.js'] }) }, {}, /await/],
  ])('the build fails on %s', (_, overrides, options, message) => {
    expect(() => build(bundle(overrides), options)).toThrow(message);
  });

  test('a written binding counts only where the top-level one is written', () => {
    const names = (code) => [...writtenNames(parseAst(code))].sort();
    expect(names('let a=1,b=2,c=3;function f(a){a=2;let b;b++;for(c of[]);}try{}catch(a){a=1}const g=()=>{var b;b=1}')).toEqual(['c']);
    expect(names('let a,b;({x:a,y:[b]}=o);function f(){{let a;a=1}a=2}')).toEqual(['a', 'b']);
  });
});

// Vue's runtime chunk as the build makes it (minified, its export list last) and the two documents.
function runtimeBundle(code, { imports = [] } = {}) {
  const doc = (fileName, src) => ({ type: 'asset', fileName, source: `<head>\n  <script type="module" crossorigin src="/_build/${src}.js"></script>\n</head>` });
  return {
    '_build/vue-runtime.Ab12Cd34.js': chunk('_build/vue-runtime.Ab12Cd34.js', code, { name: 'vue-runtime', imports }),
    'index.html': doc('index.html', 'entry'),
    'overlay.html': doc('overlay.html', 'overlays'),
  };
}
function buildRuntime(b) {
  const emitted = {};
  classicRuntime({ chunk: 'vue-runtime', global: 'vueRuntime' }).generateBundle.call({ emitFile: (f) => (emitted[f.fileName] = f.source) }, {}, b);
  return emitted;
}

describe("Vue's runtime as a classic script", () => {
  test('every document runs it before its module script, and its module file exports what the script kept', async () => {
    const b = runtimeBundle('let n=1;const top=this;function r(){return n}const s=()=>top;export{r,s as t};');
    const emitted = buildRuntime(b);
    const [file] = Object.keys(emitted);
    expect(file).toMatch(/^_build\/vue-runtime\.classic\.[\w-]{8}\.js$/);
    for (const doc of ['index.html', 'overlay.html'])
      expect(String(b[doc].source)).toContain(`<script src="/${file}"></script>\n  <script type="module"`);
    const context = createContext({});
    new Script(emitted[file]).runInContext(context);
    // Strict, with `this` undefined at its top level, as the module was.
    expect([context.vueRuntime.r(), context.vueRuntime.t(), Object.isFrozen(context.vueRuntime)]).toEqual([1, undefined, true]);
    globalThis.vueRuntime = context.vueRuntime;
    try {
      const facade = await import(`data:text/javascript,${encodeURIComponent(b['_build/vue-runtime.Ab12Cd34.js'].code)}`);
      expect([facade.r, facade.t]).toEqual([context.vueRuntime.r, context.vueRuntime.t]);
    } finally {
      delete globalThis.vueRuntime;
    }
  });

  test.each([
    ['an export written after its declaration', 'let n=1;function f(){n++}export{n as t,f as u};', {}, /vue-runtime: exports written after their declaration: n/],
    ['code that does not parse as a script', 'const g=()=>1;await 1;export{g};', {}, /await/],
    ['an import of another chunk', 'export{};', { imports: ['_build/other.js'] }, /vue-runtime imports other chunks/],
    ['no export list at its end', 'export const g=1;', {}, /vue-runtime does not end with its export list/],
    ['a dynamic import', 'const g=()=>import("./x.js");export{g};', {}, /vue-runtime has imports or exports of its own/],
  ])('the build fails on %s', (_, code, options, message) => {
    expect(() => buildRuntime(runtimeBundle(code, options))).toThrow(message);
  });
});
