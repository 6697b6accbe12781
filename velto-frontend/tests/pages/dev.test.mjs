// The developer pages in Chromium, inside the Preferences frame.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNotBlank, open } from './harness.mjs';

const go = (page, path) => page.evaluate((p) => document.querySelector('#__app').__vue_app__.config.globalProperties.$router.push(p), path);
const recording = (page, data) =>
  page.evaluate((d) => window.__dravel_host__.__emit('POST:/vlf/keyset/recording', JSON.stringify({ method: 'POST', path: '/vlf/keyset/recording', data: d })), data);
const sentTo = (page, path) => page.evaluate((p) => window.__requests.filter((r) => r.path === p), path);

describe('developer pages', () => {
  test('request console: presets, the data taken over after a pause, the last valid data on a parse error', async () => {
    const { page, context, errors } = await open('/preferences/dev/socket-request', { engine: { '/vlb/test-1': { code: 404, kind: 'NotFound' } } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.waitForSelector('.dev-request__path-input');
    await page.click('[data-method="POST"]');
    assert.equal(await page.$eval('[data-method="POST"]', (b) => b.classList.contains('is-selected')), true);
    await page.click('.dev-request__path-input');
    const presets = await page.$$eval('.dev-request__preset', (ps) => ps.map((p) => [...p.children].map((c) => c.textContent).join(' ')));
    assert.equal(presets.length, 17);
    assert.equal(presets[0], 'GET /vlb/environment');
    assert.equal(presets[16], 'PUT /vle/utils/show-toast');
    assert.ok(await page.$('.dev-request__preset .has-text-success'));
    await page.click('.dev-request__preset:has-text("/vlb/test-1")');
    assert.equal(await page.$('.dev-request__presets'), null, 'a click in the list closes it');
    assert.equal(await page.inputValue('.dev-request__path-input'), '/vlb/test-1');
    assert.equal(await page.$eval('[data-method="PUT"]', (b) => b.classList.contains('is-selected')), true);
    assert.deepEqual(await sentTo(page, '/vlb/test-1'), [], 'choosing sends nothing');
    await assertNotBlank(page, 'dev-socket-request');

    await page.fill('.dev-request__editor', '{"slot": 1}');
    await page.click('.dev-request__send');
    await page.waitForFunction(() => document.querySelector('.dev-request__answer').textContent !== '');
    assert.equal(await page.textContent('.dev-request__answer'), JSON.stringify({ kind: 'NotFound', headers: {}, data: {}, code: 404 }, null, 4));
    await page.waitForTimeout(600);
    await page.press('.dev-request__path-input', 'Enter');
    await page.fill('.dev-request__editor', '{slot: 2');
    await page.waitForTimeout(600);
    await page.click('.dev-request__send');
    await page.waitForSelector('.dev-request__error');
    assert.equal(await page.textContent('.dev-request__error'), 'invalid JSON string');
    await page.waitForFunction(() => window.__requests.filter((r) => r.path === '/vlb/test-1').length === 3);
    assert.deepEqual((await sentTo(page, '/vlb/test-1')).map((r) => [r.method, r.data, r.headers]), [
      ['PUT', {}, {}],
      ['PUT', { slot: 1 }, {}],
      ['PUT', { slot: 1 }, {}],
    ]);

    await page.click('.dev-request__copy');
    await page.waitForFunction(() => document.querySelector('.dev-request__copy').textContent === 'Copied');
    assert.match(await page.evaluate(() => navigator.clipboard.readText()), /"code": 404/);
    await page.waitForFunction(() => document.querySelector('.dev-request__copy').textContent === 'Copy', null, { timeout: 2000 });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('request logs: one line per recording push, as text; leaving stops the log, coming back starts it empty', async () => {
    const { page, context } = await open('/preferences/dev/request-logs');
    await page.waitForSelector('.dev-logs');
    await page.waitForFunction(() => window.__listened.some(([e]) => e === 'POST:/vlf/keyset/recording'));
    assert.equal(await page.title(), 'Preferences - Dev - Request Logs');
    await recording(page, { keys: [[65, [162]]] });
    await recording(page, { name: '<b>bold</b>' });
    await page.waitForFunction(() => document.querySelector('.dev-logs').textContent.split('\n').length === 3);
    assert.equal(await page.textContent('.dev-logs'), '{"keys":[[65,[162]]]}\n{"name":"<b>bold</b>"}\n');
    assert.equal(await page.$('.dev-logs b'), null);
    await go(page, '/preferences/general');
    await page.waitForSelector('[data-page="preferences-general"]');
    await recording(page, { lost: true });
    await go(page, '/preferences/dev/request-logs');
    await page.waitForSelector('.dev-logs');
    await page.waitForFunction(() => window.__listened.filter(([e]) => e === 'POST:/vlf/keyset/recording').length === 2);
    assert.equal(await page.textContent('.dev-logs'), '');
    await recording(page, { again: 1 });
    await page.waitForFunction(() => document.querySelector('.dev-logs').textContent === '{"again":1}\n');
    await context.close();
  });

  test('env: the environments without the port and the token, and the user settings', async () => {
    const { page, context } = await open('/preferences/dev/env');
    await page.waitForFunction(() => document.querySelector('.dev-env__env')?.textContent.includes('velto-engine'));
    assert.equal(await page.title(), 'Preferences - Dev - Env');
    const text = await page.textContent('.dev-env__env');
    assert.ok(text.startsWith("velto backend's env:\n{\n  \"log_level\": \"info\""));
    assert.doesNotMatch(text, /socket_port|socket_token|tok/);
    assert.match(text, /\n\nvelto-engine's env:\n\{\n {2}"host_app_version": "3.1.1.0"/);
    assert.match(await page.textContent('.dev-env__settings'), /^userSettings: /);
    assert.equal(await page.$eval('.dev-env__env', (e) => getComputedStyle(e).userSelect), 'text');
    await context.close();
  });

  test('devground: the untranslated key, three diagrams, and the language switch there and back', async () => {
    const { page, context } = await open('/preferences/dev/devground');
    await page.waitForSelector('.keyset-timing');
    assert.equal(await page.title(), 'Preferences - Dev - Devground');
    assert.equal(await page.textContent('.dev-ground__text'), 'preferences.test');
    const diagrams = await page.$$eval('.keyset-timing', (ds) =>
      ds.map((d) => ({
        timing: d.dataset.timing,
        strokes: [...d.querySelectorAll('.keyset-timing__front polyline')].filter((p) => getComputedStyle(p).stroke !== 'rgba(0, 0, 0, 0)').map((p) => p.dataset.stroke),
        dots: [...d.querySelectorAll('circle')].filter((c) => getComputedStyle(c).display !== 'none').map((c) => c.dataset.dot),
      })),
    );
    assert.deepEqual(diagrams, [
      { timing: 'KeyDown', strokes: ['KeyDown'], dots: ['KeyDown'] },
      { timing: 'Tap', strokes: ['KeyDown', 'Tap'], dots: ['Tap'] },
      { timing: 'LongPress', strokes: ['KeyDown', 'LongPress'], dots: ['LongPress'] },
    ]);
    const labels = () => page.$$eval('.layout-preferences__label', (s) => s.map((e) => e.textContent));
    assert.deepEqual(await labels(), ['General', 'Keymap']);
    await page.click('.dev-ground__switch');
    await page.waitForFunction(() => document.querySelector('.layout-preferences__label').textContent === '通用');
    await page.click('.dev-ground__switch');
    await page.waitForFunction(() => document.querySelector('.layout-preferences__label').textContent === 'General');
    await assertNotBlank(page, 'dev-devground');
    await context.close();
  });
});
