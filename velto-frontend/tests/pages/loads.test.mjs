// What a window loads: the overlays none of the component kit, the translation runtime or the
// whole text tables, and a global style sheet cut to what they show that styles them as the whole
// one does; a page that shows the kit its style sheet and components, and no window an icon font
// for three icons.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { open } from './harness.mjs';
import { WINDOWS } from './windows.mjs';

const kitFiles = (files) => files.filter((f) => /\/_build\/kit\.[\w-]{8}\.(js|css)$/.test(f));

async function loaded(name) {
  const w = WINDOWS.find((x) => x.name === name);
  const { page, context, errors } = await open(w.path, w.options);
  await page.waitForSelector(w.ready, { timeout: 20000 });
  if (w.prepare) await w.prepare(page);
  const files = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname));
  // The kit's rules in the page's style sheets, wherever they came from.
  const kitRules = await page.evaluate(() =>
    [...document.styleSheets].flatMap((s) => [...s.cssRules]).filter((r) => /\.(button|field)(?![\w-])/.test(r.selectorText ?? '')).length);
  await context.close();
  return { files, kitRules, errors };
}

test('the toast and the heads-up display load none of the component kit, the translation runtime or the other pages\' start', async () => {
  for (const name of ['Toast', 'Heads-up display']) {
    const { files, kitRules, errors } = await loaded(name);
    assert.deepEqual(kitFiles(files), [], `${name} loaded the kit`);
    assert.deepEqual(files.filter((f) => /\/_build\/((vue-i18n|entry|full|routes|en-US|zh-CN)\.[\w-]{8}(\.classic\.[\w-]{8})?\.js|entry\.[\w-]{8}\.css)$/.test(f)), [], `${name}: ${files.join(' ')}`);
    assert.equal(kitRules, 0, `${name} has the kit's rules`);
    assert.ok(files.some((f) => /\/_build\/overlays\.[\w-]{8}\.css$/.test(f)), `${name}: no global style sheet among ${files.join(' ')}`);
    assert.deepEqual(errors, [], name);
  }
});

// The chunks a document runs at its start come as classic scripts (tools/classic-chunks.mjs): the
// main document's entry, the start of every window, the translation runtime; the overlays' those
// their entry imports, none of the others' start. No window loads the module file of a chunk it
// ran so, nor the same chunk twice.
test('each document runs its start as classic scripts and loads none of them again as modules', async () => {
  for (const name of ['Preferences: general', 'Toast', 'Heads-up display']) {
    const w = WINDOWS.find((x) => x.name === name);
    const { page, context, errors } = await open(w.path, w.options);
    await page.waitForSelector(w.ready, { timeout: 20000 });
    const scripts = await page.evaluate(() => [...document.querySelectorAll('head script[src]')].map((s) => [new URL(s.src).pathname, s.type || 'classic']));
    const files = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => new URL(e.name).pathname));
    await context.close();
    const classic = scripts.filter(([, type]) => type === 'classic').map(([f]) => f.replace(/^\/_build\/|\.classic\.[\w-]{8}\.js$/g, '')).filter((c) => c !== 'vue-runtime');
    const named = (chunk) => classic.some((c) => c.startsWith(`${chunk}.`));
    if (name.startsWith('Preferences')) {
      assert.deepEqual(scripts.filter(([, type]) => type === 'module'), [], `${name}: a module script in ${scripts.join(' ')}`);
      for (const chunk of ['entry', 'full', 'vue-i18n', 'routes', 'shell']) assert.ok(named(chunk), `${name}: no classic script of ${chunk} among ${classic.join(' ')}`);
    } else {
      assert.ok(scripts.some(([, type]) => type === 'module') && classic.length > 0, `${name}: ${scripts.join(' ')}`);
      for (const chunk of ['entry', 'full', 'vue-i18n', 'routes']) assert.ok(!named(chunk), `${name} runs ${chunk}`);
    }
    const modules = files.filter((f) => /^\/_build\/.*\.js$/.test(f) && !/\.classic\.[\w-]{8}\.js$/.test(f)).map((f) => f.replace(/^\/_build\/|\.js$/g, ''));
    assert.deepEqual(modules.filter((m) => classic.includes(m)), [], `${name} loaded the module files of chunks its head ran`);
    assert.equal(new Set(files).size, files.length, `${name} loaded a file twice: ${files.join(' ')}`);
    assert.deepEqual(errors, [], name);
  }
});

// Every property of every element and of its ::before and ::after, a line each, in the page as it
// is (custom properties only through the properties that read them).
const computedStyles = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('*')].flatMap((e, i) =>
      [null, '::before', '::after'].flatMap((pseudo) => {
        const style = getComputedStyle(e, pseudo);
        const name = `${i} ${e.tagName.toLowerCase()}.${e.className?.baseVal ?? e.className}${pseudo ?? ''}`;
        return [...style].filter((p) => !p.startsWith('--')).map((p) => `${name} ${p}: ${style.getPropertyValue(p)}`);
      }),
    ),
  );

test("the overlays' cut global sheet styles them as the other pages' whole one does, in both schemes", async () => {
  for (const name of ['Toast', 'Heads-up display'])
    for (const scheme of ['light', 'dark']) {
      const w = WINDOWS.find((x) => x.name === name);
      const { page, context, errors } = await open(w.path, { ...w.options, scheme });
      await page.waitForSelector(w.ready, { timeout: 20000 });
      if (w.prepare) await w.prepare(page);
      // Each property at its end value, not part way through a transition.
      await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; }' });
      await page.evaluate(() => document.fonts.ready);
      const cut = await computedStyles(page);
      const wholeSheet = (await page.evaluate(() => fetch('/').then((r) => r.text()))).match(/href="(\/_build\/entry\.[\w-]{8}\.css)"/)?.[1];
      assert.ok(wholeSheet, 'no global sheet in the other pages\' document');
      // The whole sheet in the cut one's place, where it sits in the cascade.
      await page.evaluate(async (href) => {
        const link = document.querySelector('link[rel="stylesheet"][href*="/_build/overlays."]');
        await new Promise((done, fail) => {
          link.addEventListener('load', done, { once: true });
          link.addEventListener('error', () => fail(new Error(`${href} not loaded`)), { once: true });
          link.href = href;
        });
        // A layout first, so the fonts the new rules name are asked for.
        void document.body.offsetWidth;
        await document.fonts.ready;
      }, wholeSheet);
      const full = await computedStyles(page);
      await context.close();
      assert.ok(cut.length > 1000, `${name}: ${cut.length} properties`);
      const fully = new Set(full);
      assert.deepEqual(cut.filter((line) => !fully.has(line)).slice(0, 12), [], `${name} (${scheme}), as the cut sheet styles it`);
      assert.equal(cut.length, full.length, name);
      assert.deepEqual(errors, [], name);
    }
});

test('a page that shows the kit loads its style sheet and components, and no window an icon font', async () => {
  for (const name of ['Preferences: general', 'Active App']) {
    const { files, kitRules, errors } = await loaded(name);
    assert.ok(kitRules > 0, `${name}: none of the kit's rules`);
    assert.deepEqual(kitFiles(files).map((f) => f.split('.').pop()).sort(), ['css', 'js'], `${name}: ${files.join(' ')}`);
    assert.deepEqual(files.filter((f) => /materialdesignicons|\.woff2$/.test(f) && !/source-code-pro/.test(f)), [], name);
    assert.deepEqual(errors, [], name);
  }
});
