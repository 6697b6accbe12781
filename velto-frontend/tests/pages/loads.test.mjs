// What a window loads: the overlays none of the component kit, the translation runtime or the
// whole text tables, a page that shows the kit its style sheet and components, and no window an
// icon font for three icons.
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
    assert.deepEqual(files.filter((f) => /\/_build\/(vue-i18n|entry|full|en-US|zh-CN)\.[\w-]{8}\.js$/.test(f)), [], `${name}: ${files.join(' ')}`);
    assert.equal(kitRules, 0, `${name} has the kit's rules`);
    assert.ok(files.some((f) => /\/_build\/entry\.[\w-]{8}\.css$/.test(f)), `${name}: no global style sheet among ${files.join(' ')}`);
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
