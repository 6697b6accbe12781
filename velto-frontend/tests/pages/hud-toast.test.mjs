// The overlay windows in Chromium under the stand-in UI program: the toast's queue and layout,
// the heads-up display's frames against the host commands they lead to.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { open } from './harness.mjs';

const MONITOR = { name: 'm', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };
const SHELL = {
  window_current_monitor: MONITOR,
  window_available_monitors: [MONITOR],
  window_outer_position: { x: 0, y: 0 },
};
const rect = (x, y, width, height) => ({ origin: { x, y }, size: { width, height } });
const toast = (message, extra = {}) => ({ window: 'Toast', data: { message, duration: 3500, container_rect: rect(0, 0, 1000, 800), ...extra } });
const names = (calls) => calls.map(([cmd]) => cmd);

describe('toast', () => {
  test('entries queued before the page loaded: only the newest is laid out and shown', async () => {
    const globals = { __window_init_data_queue__: [toast('first'), toast('second'), toast('third')] };
    const { page, context, errors } = await open('/toast', { label: 'Toast', answers: SHELL, globals, viewport: { width: 200, height: 49 } });
    await page.waitForFunction(() => window.__calls.some(([c]) => c === 'show_window_no_activate'));
    assert.equal(await page.$eval('.toast__content', (e) => e.textContent), 'third');
    assert.ok(await page.$('.toast__pill.is-ready'));
    assert.deepEqual(await page.evaluate(() => window.__window_init_data_queue__), []);
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual(names(calls), ['hide_window_no_activate', 'window_current_monitor', 'window_scale_factor', 'window_outer_position', 'window_available_monitors', 'set_window_size', 'set_window_position', 'show_window_no_activate']);
    const pill = await page.$eval('.toast__pill', (e) => e.getBoundingClientRect().toJSON());
    const size = calls.find(([c]) => c === 'set_window_size')[1];
    assert.deepEqual([size.width, size.height], [Math.ceil(pill.width) + 40, Math.ceil(pill.height) + 40]);
    // Centred in the 1000 x 800 container, its top at a quarter of the free height.
    const at = calls.find(([c]) => c === 'set_window_position')[1];
    assert.deepEqual([at.x, at.y], [(1000 - size.width) / 2, (800 - size.height) / 4]);
    assert.equal(await page.$$eval('.dv-watermark rect', (r) => r.length), 15);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a burst of three pushes ends with the third message; a failing layout shows nothing', async () => {
    const { page, context } = await open('/toast', { label: 'Toast', answers: SHELL, viewport: { width: 200, height: 49 } });
    await page.waitForSelector('.toast');
    await page.evaluate((entries) => {
      for (const e of entries) {
        (window.__window_init_data_queue__ ??= []).push(e);
        window.__dravel_host__.__emit('custom_show_toast', null);
      }
    }, [toast('one'), toast('two', { container_rect: null }), toast('three')]);
    await page.waitForFunction(() => window.__calls.filter(([c]) => c === 'show_window_no_activate').length === 3);
    assert.equal(await page.$eval('.toast__content', (e) => e.textContent), 'three');
    await context.close();

    const broken = { ...SHELL, window_available_monitors: { __error: 'no monitors today' } };
    const failing = await open('/toast', { label: 'Toast', answers: broken, globals: { __window_init_data_queue__: [toast('x')] } });
    await failing.page.waitForFunction(() => window.__calls.some(([c]) => c === 'window_available_monitors'));
    await failing.page.waitForTimeout(200);
    const calls = names(await failing.page.evaluate(() => window.__calls));
    assert.ok(!calls.includes('show_window_no_activate') && !calls.includes('set_window_size'), calls.join());
    await failing.context.close();
  });
});
