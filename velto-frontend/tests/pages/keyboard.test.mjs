// What a mouse does in the windows, done with the keyboard alone: Tab to the control, Enter (or
// Escape) to act, and the same effect as a click.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { open } from './harness.mjs';
import { WINDOWS } from './windows.mjs';

const window_ = (name) => WINDOWS.find((w) => w.name === name);
async function openWindow(name, extra = {}, ready = window_(name).ready) {
  const w = window_(name);
  const opened = await open(w.path, { ...w.options, ...extra });
  await opened.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await opened.page.waitForSelector(ready);
  return opened;
}
// Tabs until `selector` has the focus; fails naming where the focus went.
async function tabTo(page, selector, limit = 40) {
  const seen = [];
  for (let i = 0; i < limit; i++) {
    await page.keyboard.press('Tab');
    if (await page.evaluate((s) => document.activeElement?.matches(s) ?? false, selector)) return;
    seen.push(await page.evaluate(() => document.activeElement?.className || document.activeElement?.tagName));
  }
  assert.fail(`Tab never reached ${selector}; it went through ${seen.join(', ')}`);
}
const calls = (page, name) => page.evaluate((n) => window.__calls.filter(([c]) => c === n).map(([, a]) => a), name);

describe('keyboard reach', () => {
  test('Active App: pin and both copies by Tab and Enter', async () => {
    const { page, context } = await openWindow('Active App');
    await tabTo(page, '.app-info__pin');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.app-info__pin.is-active[aria-pressed="true"]');
    assert.deepEqual(await calls(page, 'set_window_always_on_top'), [{ label: 'AppInfo', always_on_top: true }]);
    await tabTo(page, '[data-field="bundleId"] .app-info__copy');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('[data-field="bundleId"] .app-info__copy').title === '✓');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'com.microsoft.vscode');
    await tabTo(page, '[data-field="appPath"] .app-info__copy');
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.querySelector('[data-field="appPath"] .app-info__copy').title === '✓');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'C:\\Program Files\\Code\\Code.exe');
    await context.close();
  });

  test('the keymap overview: the path copy and "+ n more" by Tab and Enter', async () => {
    const { page, context } = await openWindow('Preferences: keymap');
    await tabTo(page, '.keymap-file__copy');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('.keymap-file__copy').title === '✓');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'C:\\Users\\ann\\dravel\\keymap.jsonc');
    assert.equal(await page.$$eval('.keymap-warning', (l) => l.length), 5);
    await tabTo(page, '.warning-list__toggle button');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.keymap-warning').length === 7);
    assert.equal(await page.$eval('.warning-list__toggle button', (b) => b.getAttribute('aria-expanded')), 'true');
    await context.close();
  });

  test('the update window: Update has the focus at start and Enter installs; after a failure Retry has it, Show details opens, Escape cancels', async () => {
    const { page, context } = await openWindow('Software Update');
    await page.waitForFunction(() => document.activeElement?.dataset.action === 'update');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-footer="download"]');
    assert.equal((await page.evaluate(() => window.__requests.filter((r) => r.path === '/vle/updater/install'))).length, 1);
    await page.evaluate(() => window.__dravel_host__.__emit('PUT:/vlf/updater/error', JSON.stringify({ method: 'PUT', path: '/vlf/updater/error', data: { message: 'timed out', window: 'VersionUpdates' } })));
    await page.waitForFunction(() => document.activeElement?.dataset.action === 'retry');
    await tabTo(page, '.updates__details-toggle');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.updates__details');
    assert.equal(await page.textContent('.updates__details'), 'timed out');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.__calls.some(([c]) => c === 'close_window'));
    assert.deepEqual(await calls(page, 'close_window'), [{ label: 'VersionUpdates' }]);
    await context.close();
  });

  test("the update window's latest view: OK has the focus, Enter closes", async () => {
    const { page, context } = await openWindow('Software Update', { init: { is_latest: true, current_version: '3.1.1' } }, '[data-view="latest"]');
    await page.waitForFunction(() => document.activeElement?.dataset.action === 'ok');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.__calls.some(([c]) => c === 'close_window'));
    await context.close();
  });

  test('the keymap editor keeps Tab for indenting, and Escape then Tab leaves it', async () => {
    const { page, context } = await openWindow('Edit keymap');
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Tab');
    assert.ok(await page.evaluate(() => document.activeElement.closest('.cm-editor') !== null), 'Tab indents in the editor');
    assert.match(await page.$eval('.cm-content', (e) => (e.cmTile ?? e.cmView).view.state.doc.toString()), /\n\s+$/);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift+Tab');
    await page.waitForFunction(() => document.activeElement?.matches('.keymap-page__docs'));
    await page.click('.cm-content');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    await page.waitForFunction(() => document.activeElement?.closest('.cm-editor') === null);
    await context.close();
  });
});
