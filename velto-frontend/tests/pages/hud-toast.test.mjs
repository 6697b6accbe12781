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

const PROGRESS = 'POST:/vlf/key-sequence/progress';
const cand = (segment, label = `do ${segment}`, is_prefix = false) => ({ segment, label, is_prefix });
const frame = (seq, matched, candidates, extra = {}) => ({
  window: 'Hud',
  matched,
  candidates,
  outcome: 'InFlight',
  timeout_active: true,
  container_rect: rect(200, 100, 1400, 900),
  screen_rect: rect(0, 0, 1920, 1080),
  timeout_ms: 5000,
  emit_seq: seq,
  emit_epoch: 1,
  ...extra,
});
// Pushes frames one after another in one turn of the page's event loop, as the engine's pushes
// can arrive while an earlier frame is still being placed.
const push = (page, ...frames) =>
  page.evaluate(
    ([event, list]) => list.forEach((data) => window.__dravel_host__.__emit(event, JSON.stringify({ path: '/vlf/key-sequence/progress', method: 'POST', data, headers: {} }))),
    [PROGRESS, frames],
  );
const settle = (page) => page.waitForTimeout(250);
const callsSince = async (page, from) => (await page.evaluate(() => window.__calls)).slice(from);
const HUD_COMMANDS = new Set(['window_current_monitor', 'hud_set_size_no_flash', 'set_window_position', 'set_window_ignore_cursor_events', 'show_window_no_activate', 'hide_window_no_activate', 'frontend_log']);

describe('heads-up display', () => {
  test('a sequence grows the window only on growth, stale frames drop, a new epoch starts again, a hide cancels placement', async () => {
    const { page, context, errors } = await open('/hud', { label: 'Hud', answers: SHELL, viewport: { width: 480, height: 320 } });
    await page.waitForSelector('[data-page="hud"]');

    await push(page, frame(0, ['dv-g'], [cand('a'), cand('b'), cand('w', null, true)]));
    await page.waitForFunction(() => window.__calls.some(([c]) => c === 'show_window_no_activate'));
    let calls = await callsSince(page, 0);
    assert.deepEqual(names(calls), ['window_current_monitor', 'hud_set_size_no_flash', 'set_window_position', 'set_window_ignore_cursor_events', 'show_window_no_activate']);
    assert.deepEqual(calls[3][1], { label: 'Hud', ignore: true });
    const firstSize = calls[1][1];
    const firstAt = calls[2][1];
    // Centred in the foreground window, the bottom no nearer than 30 to its bottom edge.
    assert.equal(firstAt.x, Math.round(200 + (1400 - firstSize.width) / 2));
    assert.ok(firstAt.y + firstSize.height <= 100 + 900 - 30);
    assert.equal(await page.$eval('.hud__trail-keys', (e) => e.textContent), 'dv-g');
    assert.equal(await page.$eval('.hud__action.is-prefix', (e) => e.textContent), 'Next▸');
    assert.ok(await page.$('.hud__menu.is-single-col'));

    // [A] then [A, B] with a longer menu: the same anchor, a larger window, no move, no second show.
    let from = calls.length;
    const many = [...'abcdefghijklmnop'].map((c) => cand(c, `action number ${c}`));
    await push(page, frame(1, ['dv-g', 'a'], many));
    await settle(page);
    calls = await callsSince(page, from);
    assert.deepEqual(names(calls), ['window_current_monitor', 'hud_set_size_no_flash']);
    assert.ok(calls[1][1].width > firstSize.width, 'the window grew');
    assert.equal(await page.$$eval('.hud__col', (c) => c.length), 2);
    assert.equal(await page.$('.hud__menu.is-single-col'), null);

    // A frame not newer than the last one is dropped; a shorter menu in the same sequence does not shrink it.
    from += calls.length;
    await push(page, frame(1, ['x'], []), frame(0, ['y'], []));
    await settle(page);
    assert.deepEqual(await callsSince(page, from), []);
    assert.equal(await page.$eval('.hud__trail-keys', (e) => e.textContent), 'dv-g a');
    await push(page, frame(2, ['dv-g', 'a', 'b'], [cand('c')]));
    await settle(page);
    assert.deepEqual(names(await callsSince(page, from)), ['window_current_monitor']);

    // A new engine process starts its count again; a sequence that does not extend the last is placed anew.
    from = (await page.evaluate(() => window.__calls)).length;
    await push(page, frame(0, ['dv-k'], [cand('q')], { emit_epoch: 2 }));
    await settle(page);
    calls = await callsSince(page, from);
    assert.deepEqual(names(calls), ['window_current_monitor', 'hud_set_size_no_flash', 'set_window_position']);
    assert.ok(calls[1][1].width <= firstSize.width * 2);

    // A completed sequence while the next frame is still being placed: that frame neither sizes, moves nor shows.
    from += calls.length;
    await push(page, frame(1, ['dv-p'], many, { emit_epoch: 2 }), frame(2, ['dv-p', 'a'], [], { emit_epoch: 2, outcome: { Completed: { leaf_action_type: 'send_keys' } } }));
    await settle(page);
    calls = await callsSince(page, from);
    assert.deepEqual(names(calls), ['window_current_monitor', 'hide_window_no_activate']);
    assert.equal(await page.$('.hud'), null);

    const all = await page.evaluate(() => window.__calls);
    assert.ok(all.every(([c, args]) => HUD_COMMANDS.has(c) && args.label === 'Hud'), 'only no-activate commands on its own window');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the overflow item, a failing show reported with the timer still armed, the hide after the time-out', async () => {
    const answers = { ...SHELL, show_window_no_activate: { __error: 'no show' } };
    const { page, context } = await open('/hud', { label: 'Hud', answers, viewport: { width: 480, height: 320 } });
    await page.waitForSelector('[data-page="hud"]');
    const keys = [...'abcdefghijklmnopqrstuvwxyz0123456789'].map((c) => cand(`cmd-${c}`, 'Open terminal'));
    // A screen just tall enough for a few rows and wide enough for a few columns.
    await push(page, frame(0, ['dv-g'], keys, { screen_rect: rect(0, 0, 900, 330), container_rect: null, timeout_ms: 300 }));
    await page.waitForFunction(() => window.__calls.some(([c]) => c === 'hide_window_no_activate'), null, { timeout: 5000 });
    const calls = await page.evaluate(() => window.__calls);
    assert.deepEqual(calls.find(([c]) => c === 'frontend_log')[1], { level: 'error', tag: 'hud-show', msg: 'no show' });
    assert.equal(await page.$('.hud'), null);
    await context.close();

    const again = await open('/hud', { label: 'Hud', answers: SHELL, viewport: { width: 480, height: 320 } });
    await again.page.waitForSelector('[data-page="hud"]');
    await push(again.page, frame(0, ['dv-g'], keys, { screen_rect: rect(0, 0, 900, 330), container_rect: null }));
    await again.page.waitForFunction(() => window.__calls.some(([c]) => c === 'show_window_no_activate'));
    const shown = await again.page.$$eval('.hud__col', (cols) => cols.map((c) => c.querySelectorAll('.hud__seg').length));
    const more = await again.page.$eval('.hud__action.is-overflow', (e) => e.textContent);
    const n = Number(/\((\d+)\)/.exec(more)[1]);
    assert.equal(shown.reduce((a, b) => a + b, 0) - 1 + n, 36, `${shown} and ${more}`);
    assert.ok(shown.length >= 1 && shown.every((r) => r === shown[0] || r < shown[0]));
    await again.context.close();
  });

  test('outside the program the gallery shows its six sample menus', async () => {
    const { page, context, errors } = await open('/hud', { host: false, viewport: { width: 900, height: 700 } });
    await page.waitForSelector('.hud-gallery');
    assert.equal(await page.$$eval('.hud-gallery__item', (i) => i.length), 6);
    const second = await page.$$eval('.hud-gallery__item:nth-child(2) .hud__seg', (s) => s.filter((e) => e.textContent).length);
    assert.equal(second, 23);
    assert.equal(await page.$eval('.hud-gallery__item:nth-child(2) .is-overflow', (e) => e.textContent), 'More... (13)');
    assert.equal(await page.$$eval('.hud-gallery__item:nth-child(6) .is-prefix', (p) => p.length), 5);
    assert.deepEqual(errors, []);
    await context.close();
  });
});

// The UI host holds a window's events until its page says it is ready, then hands them over at
// once: said once, with the page's listeners in place, the held toast and frame are shown.
describe('ready', () => {
  const wire = (path, data) => JSON.stringify({ path, method: 'POST', data, headers: {} });
  const cases = [
    {
      name: 'toast',
      path: '/toast',
      options: { label: 'Toast', held: [['custom_show_toast', null]], globals: { __window_init_data_queue__: [toast('held')] }, viewport: { width: 200, height: 49 } },
      listens: 'custom_show_toast',
      shown: async (page) => assert.equal(await page.$eval('.toast__content', (e) => e.textContent), 'held'),
    },
    {
      name: 'heads-up display',
      path: '/hud',
      options: { label: 'Hud', held: [[PROGRESS, wire('/vlf/key-sequence/progress', frame(0, ['dv-h'], [cand('a')]))]], viewport: { width: 480, height: 320 } },
      listens: PROGRESS,
      shown: async (page) => assert.equal(await page.$eval('.hud__trail-keys', (e) => e.textContent), 'dv-h'),
    },
  ];
  for (const c of cases)
    test(`the ${c.name} page says it is ready once, listening, and shows what was held for it`, async () => {
      const { page, context, errors } = await open(c.path, { answers: SHELL, ...c.options });
      await page.waitForFunction(() => window.__calls.some(([cmd]) => cmd === 'show_window_no_activate'), null, { timeout: 20000 });
      await c.shown(page);
      await settle(page);
      const ready = await page.evaluate(() => window.__ready);
      assert.equal(ready.length, 1, JSON.stringify(ready));
      assert.ok(ready[0].includes(c.listens), `listening at ready: ${ready[0].join(', ')}`);
      assert.deepEqual(errors, []);
      await context.close();
    });
});
