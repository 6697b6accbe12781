// Every window's page tells the UI host once that it is ready, which holds the window's events
// until then: a page that never says so would never get one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { open } from './harness.mjs';
import { WINDOWS } from './windows.mjs';

test('every window page says it is ready, once', async () => {
  const silent = [];
  for (const w of WINDOWS) {
    const { page, context } = await open(w.path, w.options);
    await page.waitForSelector(w.ready, { timeout: 20000 });
    const said = await page
      .waitForFunction(() => window.__ready.length > 0, null, { timeout: 10000 })
      .then(() => true, () => false);
    const count = await page.evaluate(() => window.__ready.length);
    if (!said || count !== 1) silent.push(`${w.name}: ${count}`);
    await context.close();
  }
  assert.deepEqual(silent, []);
});
