// The built pages in headless Chromium under the stand-in UI program and engine of the harness.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNotBlank, background, open } from './harness.mjs';

describe('pages in Chromium', () => {
  test('/preferences/general renders the preferences frame and reads the environment', async () => {
    const { page, context, errors } = await open('/preferences/general', { locale: 'zh-CN' });
    await page.waitForSelector('.layout-preferences [data-page="preferences-general"]');
    assert.deepEqual(await page.$$eval('.layout-preferences__label', (s) => s.map((e) => e.textContent)), ['通用', '按键方案']);
    assert.equal(await page.title(), '偏好设置');
    assert.match(await page.$eval('.menu-list a.is-active', (a) => a.getAttribute('href')), /\/preferences\/general$/);
    assert.ok(await page.$('.menu-list .dv-icon.dv-icon-switches'));
    const requests = await page.evaluate(() => window.__requests);
    assert.deepEqual(requests.map((r) => `${r.method} ${r.path}`).sort(), ['GET /vlb/environment', 'GET /vle/environment', 'GET /vle/user-settings']);
    assert.deepEqual(requests[0].headers, {});
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(errors, []);
    await assertNotBlank(page, 'preferences-general');
    await context.close();
  });

  test('the document says the locale of its texts', async () => {
    for (const locale of ['zh-CN', 'en-US']) {
      const { page, context } = await open('/cheat-sheet', { locale });
      await page.waitForSelector('[data-page="cheat-sheet"]');
      assert.equal(await page.evaluate(() => document.documentElement.lang), locale);
      await context.close();
    }
  });

  test('a side-menu link navigates without reloading the document', async () => {
    const { page, context } = await open('/preferences/general');
    await page.waitForSelector('[data-page="preferences-general"]');
    await page.evaluate(() => (window.__same_document = true));
    await page.click('a[href="/preferences/keymap"]');
    await page.waitForSelector('[data-page="preferences-keymap"]');
    assert.equal(await page.evaluate(() => window.__same_document), true);
    assert.equal(new URL(page.url()).pathname, '/preferences/keymap');
    await context.close();
  });

  test('a page chunk that fails to load reloads the document at the target path', async () => {
    let aborted = 0;
    const route = {
      pattern: /\/_build\/preferences-keymap\.[^/]+\.js$/,
      // Every load of the chunk by the first document fails (its preload and its import).
      handle: (r) => (r.request().frame().url().endsWith('/preferences/general') ? (aborted++, r.abort()) : r.continue()),
    };
    const { page, context } = await open('/preferences/general', { route });
    await page.waitForSelector('[data-page="preferences-general"]');
    await page.evaluate(() => (window.__same_document = true));
    await page.click('a[href="/preferences/keymap"]');
    await page.waitForSelector('[data-page="preferences-keymap"]');
    assert.equal(await page.evaluate(() => window.__same_document), undefined, 'the document was reloaded');
    assert.equal(new URL(page.url()).pathname, '/preferences/keymap');
    assert.ok(aborted >= 1);
    await context.close();
  });

  test('routes show their layouts', async () => {
    for (const [path, layout, name] of [
      ['/velto', '.layout-velto', 'velto'],
      ['/modal/alert', '.layout', 'modal-alert'],
      ['/modal/alert-welcome', '.layout', 'modal-alert-welcome'],
      ['/to-new-user', '.layout', 'to-new-user'],
      ['/hud', '.layout', 'hud'],
      ['/preferences/advanced/', '.layout-preferences', 'preferences-advanced'],
    ]) {
      const { page, context } = await open(path);
      await page.waitForSelector(`${layout} [data-page="${name}"]`);
      if (name === 'to-new-user') assert.equal(await page.$eval('.to-new h1', (h) => h.textContent), 'To new user');
      if (name === 'velto')
        assert.deepEqual(await page.$$eval('.layout-velto .menu-list a', (a) => a.map((e) => e.getAttribute('href'))), ['/velto/apps', '/velto/clipboards']);
      await context.close();
    }
  });

  test('an unknown path shows the 404 page, whose link leads to "/"', async () => {
    const { page, context } = await open('/preferences/other');
    await page.waitForSelector('[data-status="404"]');
    assert.equal(await page.$('.layout-preferences'), null);
    await assertNotBlank(page, 'not-found');
    await page.click('[data-status="404"] a');
    await page.waitForSelector('.layout [data-page="index"]');
    assert.equal(new URL(page.url()).pathname, '/');
    await context.close();
  });

  test('a plug-in that throws leaves the start going to the 500 page', async () => {
    // The shell's script interface cannot be loaded: the bridge plug-in throws.
    const route = { pattern: /\/_build\/shell\.[^/]+\.js$/, handle: (r) => r.abort() };
    const { page, context } = await open('/preferences/general', { route });
    await page.waitForSelector('[data-status="500"]');
    assert.equal(await page.$('.layout-preferences'), null);
    await assertNotBlank(page, 'start-error');
    await context.close();
  });

  test('an engine push reaches the listener, which reads the keymap and its status again', async () => {
    const { page, context } = await open('/preferences/general');
    await page.waitForSelector('[data-page="preferences-general"]');
    const push = (event, request) => page.evaluate(([e, r]) => window.__dravel_host__.__emit(e, r), [event, JSON.stringify(request)]);
    await push('POST:/vlf/config/reloaded', { method: 'POST', path: '/vlf/config/reloaded', data: { window: 'Preferences' }, headers: {} });
    await page.waitForFunction(() => window.__requests.some((r) => r.path === '/vle/config/status'));
    const paths = await page.evaluate(() => window.__requests.map((r) => r.path));
    assert.deepEqual(paths.slice(-2), ['/vle/config', '/vle/config/status']);
    await push('PUT:/vlf/locale', { method: 'PUT', path: '/vlf/locale', data: { locale: 'zh-CN' }, headers: {} });
    assert.equal(await page.$eval('.layout-preferences__label', (s) => s.textContent), 'General');
    await context.close();
  });

  test('the locale: the host global first, else the browser language when it is one of ours', async () => {
    for (const [locale, language, general] of [
      ['zh-CN', 'en-US', '通用'],
      [undefined, 'zh-CN', '通用'],
      ['', 'zh-CN', '通用'],
      [undefined, 'zh-TW', 'General'],
      [undefined, 'fr-FR', 'General'],
    ]) {
      const { page, context } = await open('/preferences/general', { locale, language });
      await page.waitForSelector('[data-page="preferences-general"]');
      assert.equal(await page.$eval('.layout-preferences__label', (s) => s.textContent), general, `${locale} ${language}`);
      await context.close();
    }
  });

  test('an alert sets up its window, shows its message literally, grows towards it and OK closes it', async () => {
    const message = Array.from({ length: 12 }, (_, i) => `line ${i} <b>not bold</b>`).join('\n');
    const { page, context, errors } = await open('/modal/alert', { label: 'Alert', init: { type: 'warning', title: 'Heads up', message }, viewport: { width: 520, height: 220 } });
    await page.waitForFunction(() => window.__calls.some(([c]) => c === 'set_window_size'));
    assert.equal(await page.$eval('.modal__title', (e) => e.textContent), 'Heads up');
    assert.ok(await page.$('.dv-logo__icon--warning .icon--warning'));
    assert.equal(await page.$$eval('.alert-message b', (b) => b.length), 0);
    assert.match(await page.$eval('.alert-message', (e) => e.textContent), /^line 0 <b>not bold<\/b>line 1/);
    const calls = () => page.evaluate(() => window.__calls.map(([c, a]) => [c, a]).filter(([c]) => !['socket_request', 'get_window_init_data'].includes(c)));
    const setup = (await calls()).slice(0, 3);
    assert.deepEqual(setup.map(([c]) => c), ['set_window_closable', 'set_window_minimizable', 'show_window_no_activate']);
    const size = (await calls()).find(([c]) => c === 'set_window_size')[1];
    assert.equal(size.width, 520);
    assert.ok(size.height > 220 && size.height <= 440, `height ${size.height}`);
    await page.click('.modal__operation .button.is-info');
    assert.equal((await calls()).at(-1)[0], 'close_window');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the welcome opens only a link of the product site, then closes; Skip only closes', async () => {
    for (const [url, opened] of [['https://dravel.app/docs/tutorial', ['https://dravel.app/docs/tutorial']], ['https://elsewhere.example/x', []], [undefined, []]]) {
      const { page, context } = await open('/modal/alert-welcome', { label: 'AlertWelcome', init: url ? { tutorial_url: url } : {} });
      await page.waitForFunction(() => window.__calls.some(([c]) => c === 'show_window_no_activate'));
      assert.equal(await page.$eval('.modal__operation .button.is-info', (b) => b.textContent), 'Go to Tutorial');
      await page.click('.modal__operation .button.is-info');
      await page.waitForFunction(() => window.__calls.some(([c]) => c === 'close_window'));
      assert.deepEqual(await page.evaluate(() => window.__opened), opened, String(url));
      await context.close();
    }
    const { page, context } = await open('/modal/alert-welcome', { label: 'AlertWelcome', init: { tutorial_url: 'https://dravel.app/t' } });
    await page.waitForSelector('.modal__operation .button:not(.is-info)');
    await page.click('.modal__operation .button:not(.is-info)');
    await page.waitForFunction(() => window.__calls.some(([c]) => c === 'close_window'));
    assert.deepEqual(await page.evaluate(() => window.__opened), []);
    await context.close();
  });

  test('the theme attribute decides over the system scheme; code colours follow the system only', async () => {
    const { page, context } = await open('/modal/alert', { scheme: 'dark' });
    await page.waitForSelector('[data-page="modal-alert"]');
    const codeMod = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--dv-code-mod').trim());
    assert.equal(await background(page, 'html'), 'rgb(17, 17, 17)');
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'light'));
    assert.equal(await background(page, 'html'), 'rgb(255, 255, 255)');
    assert.equal(await codeMod(), '#f5c2e7');
    await context.close();
    const light = await open('/modal/alert', { scheme: 'light' });
    await light.page.waitForSelector('[data-page="modal-alert"]');
    await light.page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    assert.equal(await background(light.page, 'html'), 'rgb(17, 17, 17)');
    await light.context.close();
  });

  test('outside the program the development bridge serves the page', async () => {
    const proxied = [];
    const route = { pattern: '**/api/engine-proxy', handle: (r) => (proxied.push(r.request().postDataJSON()), r.fulfill({ json: { code: 0, kind: 'Ok', data: { host_app_version: 'dev' }, headers: {} } })) };
    const { page, context, errors } = await open('/preferences/general', { host: false, route });
    await page.waitForSelector('[data-page="preferences-general"]');
    assert.deepEqual(proxied.map((r) => r.path).sort(), ['/vle/environment', '/vle/user-settings']);
    assert.deepEqual(proxied[0].headers, {});
    assert.deepEqual(errors, []);
    await context.close();
  });
});
