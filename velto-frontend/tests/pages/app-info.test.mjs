// The application information window and the placeholder pages in Chromium.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNotBlank, open } from './harness.mjs';

const SNAPSHOT = {
  appName: 'Code',
  bundleId: 'com.microsoft.vscode',
  appPath: 'C:\\Program Files\\Microsoft VS Code\\a\\very\\long\\folder\\name\\that\\does\\not\\fit\\Code.exe',
  windowTitle: '',
  position: '(10, 20)',
  size: '800 x 600',
};
const appInfoRequests = (page) => page.evaluate(() => window.__requests.filter((r) => r.path === '/vle/app-info').length);
const tooltip = (page, field) => page.$eval(`[data-field="${field}"] .app-info__copy`, (e) => e.title);

describe('application information', () => {
  test('shows the six rows, pins the window and moves the copy mark', async () => {
    const { page, context, errors } = await open('/modal/app-info', { label: 'AppInfo', viewport: { width: 560, height: 300 }, engine: { '/vle/app-info': SNAPSHOT } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.waitForSelector('.app-info__row');
    assert.equal(await page.title(), 'Active App');
    const rows = await page.$$eval('.app-info__row', (rs) => rs.map((r) => [r.querySelector('.app-info__label').textContent, r.querySelector('.app-info__value').textContent]));
    assert.deepEqual(rows, [
      ['App Name', 'Code'],
      ['Bundle ID', 'com.microsoft.vscode'],
      ['App Path', SNAPSHOT.appPath],
      ['Window Title', '—'],
      ['Position', '(10, 20)'],
      ['Size', '800 x 600'],
    ]);
    const path = await page.$eval('[data-field="appPath"] .app-info__value', (e) => ({ title: e.title, cut: e.scrollWidth > e.clientWidth, style: getComputedStyle(e).textOverflow }));
    assert.deepEqual(path, { title: SNAPSHOT.appPath, cut: true, style: 'ellipsis' });
    assert.equal(await page.$('.app-info__title'), null, 'on Windows the title is the window title, not in the header');
    const calls = await page.evaluate(() => window.__calls.map(([c]) => c));
    assert.ok(calls.includes('show_window_no_activate'));

    assert.equal(await page.$eval('.app-info__pin', (e) => e.title), 'Pin on Top');
    await page.click('.app-info__pin');
    await page.waitForSelector('.app-info__pin.is-active[title="Unpin"]');
    assert.deepEqual(await page.evaluate(() => window.__calls.filter(([c]) => c === 'set_window_always_on_top').map(([, a]) => a)), [{ label: 'AppInfo', always_on_top: true }]);

    await page.click('[data-field="bundleId"] .app-info__copy');
    await page.waitForFunction(() => document.querySelector('[data-field="bundleId"] .app-info__copy').title === '✓');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'com.microsoft.vscode');
    await page.click('[data-field="appPath"] .app-info__copy');
    await page.waitForFunction(() => document.querySelector('[data-field="appPath"] .app-info__copy').title === '✓');
    assert.equal(await tooltip(page, 'bundleId'), 'Copy Bundle ID');
    assert.ok(await page.$('[data-field="appPath"] .app-info__copy .mdi-check'));
    await page.waitForTimeout(1000);
    assert.equal(await tooltip(page, 'appPath'), '✓', 'the second copy restarted the mark');
    await page.waitForFunction(() => document.querySelector('[data-field="appPath"] .app-info__copy').title === 'Copy Path', null, { timeout: 2000 });
    assert.ok((await appInfoRequests(page)) >= 3, 'the page keeps refreshing');
    assert.deepEqual(errors, []);
    await assertNotBlank(page, 'app-info');
    await context.close();
  });

  test('without a foreground snapshot, and with the fallback object, nothing is invented', async () => {
    const { page, context } = await open('/modal/app-info', { label: 'AppInfo', engine: { '/vle/app-info': { code: 0, data: null } } });
    await page.waitForSelector('.app-info__empty');
    assert.equal(await page.textContent('.app-info__empty'), 'No focused window');
    await context.close();

    const raw = await open('/modal/app-info', { label: 'AppInfo', engine: { '/vle/app-info': { raw: 'not json' } } });
    await raw.page.waitForSelector('.app-info__row');
    assert.deepEqual(await raw.page.$$eval('.app-info__value', (v) => v.map((e) => e.textContent)), ['—', '—', '—', '—', '—', '—']);
    assert.equal(await raw.page.$('.app-info__copy'), null);
    await raw.context.close();
  });

  test('an engine that stalls has one request outstanding, not one per tick', async () => {
    const { page, context } = await open('/modal/app-info', { label: 'AppInfo', hang: ['/vle/app-info'] });
    await page.waitForSelector('.app-info__empty');
    await page.waitForTimeout(1800);
    assert.equal(await appInfoRequests(page), 1);
    await context.close();
  });
});

describe('placeholder pages', () => {
  test('each shows its heading, the velto pages inside their frame', async () => {
    for (const [path, selector, text] of [
      ['/velto', '.layout-velto__page [data-page="velto"]', 'velto/'],
      ['/velto/apps', '.layout-velto__page [data-page="velto-apps"]', 'velto/apps'],
      ['/velto/clipboards', '.layout-velto__page [data-page="velto-clipboards"]', 'velto/clipboards'],
      ['/', '[data-page="index"] h1', 'index'],
      ['/cheat-sheet', '[data-page="cheat-sheet"]', 'The cheat sheet is not available in this version yet.'],
    ]) {
      const { page, context } = await open(path);
      await page.waitForSelector(selector);
      assert.equal((await page.textContent(selector)).trim(), text, path);
      if (path === '/velto/apps') {
        assert.equal(await page.textContent('.layout-velto__page h1'), 'Velto');
        assert.equal(await page.$eval('.layout-velto .menu-list a.is-active', (a) => a.textContent), 'Apps');
      }
      if (path === '/') assert.match(await page.$eval('[data-page="index"] a', (a) => `${a.textContent} ${a.getAttribute('href')}`), /^General \/preferences\/general$/);
      await context.close();
    }
  });
});
