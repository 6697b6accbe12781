// The update window in Chromium: the check state from the init data, the stored state and pushes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNotBlank, open } from './harness.mjs';

const NOTES = 'https://dravel.app/release-notes/3.2.0';
const OFFER = { release_notes_url: NOTES, update_info: { version: '3.2.0', download_url: 'https://dravel.app/d/DravelSetup.exe', package_md5: null, release_notes_url: NOTES, sha256_hash: 'ab', eddsa_signature: null } };
// The release notes come from a stand-in: no request leaves the machine.
const notes = { pattern: 'https://dravel.app/**', handle: (r) => r.fulfill({ contentType: 'text/html', body: '<h1>Dravel 3.2.0</h1>' }) };

const push = (page, path, data) =>
  page.evaluate(([p, d]) => window.__dravel_host__.__emit(`PUT:${p}`, JSON.stringify({ method: 'PUT', path: p, data: { ...d, window: 'VersionUpdates' } })), [path, data]);
const installs = (page) => page.evaluate(() => window.__requests.filter((r) => r.path === '/vle/updater/install'));
const footer = (page) => page.$eval('.updates__footer', (f) => f.innerText.replace(/\s+/g, ' ').trim());
const openUpdates = (options) => open('/modal/version-updates', { label: 'VersionUpdates', viewport: { width: 600, height: 420 }, route: notes, ...options });

describe('version updates', () => {
  test('an offer: notes, one install for a double Update, progress, a network failure and Retry', async () => {
    const { page, context, errors } = await openUpdates({ init: OFFER, initGlobal: true, engine: { '/vle/updater/check-state': {} } });
    await page.waitForSelector('[data-view="offer"] [data-action="update"]');
    assert.equal(await page.title(), 'Software Update');
    assert.equal(await page.$eval('iframe.updates__notes', (f) => [f.src, f.title].join(' ')), `${NOTES} Release Notes`);
    const listened = (await page.evaluate(() => window.__listened)).filter(([e]) => e.includes('/vlf/updater/'));
    const stateAsked = await page.evaluate(() => window.__requests.findIndex((r) => r.path === '/vle/updater/check-state'));
    assert.deepEqual(listened.map(([e]) => e), ['PUT:/vlf/updater/download-progress', 'PUT:/vlf/updater/error', 'PUT:/vlf/updater/check-result']);
    assert.ok(listened.every(([, sent]) => sent <= stateAsked), 'the listeners are in place before the stored state is asked for');
    await assertNotBlank(page, 'version-updates-offer');

    await page.dblclick('[data-action="update"]');
    await page.waitForSelector('[data-footer="download"]');
    assert.equal(await footer(page), 'Downloading...');
    assert.deepEqual((await installs(page)).map((r) => [r.method, r.data]), [['PUT', { update_info: OFFER.update_info }]]);

    await push(page, '/vlf/updater/download-progress', { progress: 0.426 });
    await page.waitForFunction(() => document.querySelector('.updates__progress-label').textContent === 'Downloading... 43%');
    assert.equal(await page.$eval('.updates__footer progress', (p) => p.value), 43);

    await push(page, '/vlf/updater/error', { message: 'download failed: error trying to connect: refused' });
    await page.waitForSelector('[data-footer="network-error"]');
    assert.equal(await footer(page), 'Update Failed Network interrupted. Try again in a moment. Show details Cancel Retry');
    await page.click('.updates__details-toggle');
    assert.equal(await page.textContent('.updates__details'), 'download failed: error trying to connect: refused');
    await push(page, '/vlf/updater/download-progress', { progress: 0.9 });
    assert.ok(await page.$('[data-footer="network-error"]'), 'a late progress push leaves the error shown');

    await page.evaluate(() => (document.querySelector('#__app').__vue_app__.config.globalProperties.$i18n.locale = 'zh-CN'));
    await page.waitForFunction(() => document.title === '软件更新');
    assert.equal(await page.textContent('[data-action="retry"]'), '重试');
    await page.click('[data-action="retry"]');
    await page.waitForSelector('[data-footer="download"]');
    assert.equal(await footer(page), '下载中...');
    assert.equal((await installs(page)).length, 2);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('an offer whose notes never load: the offer and its version at once, then a plain message in place of the frame', async () => {
    const never = { pattern: 'https://dravel.app/**', handle: () => {} };
    const { page, context } = await openUpdates({ engine: { '/vle/updater/check-state': {} }, route: never });
    await page.waitForSelector('[data-view="checking"]');
    await push(page, '/vlf/updater/check-result', OFFER);
    // Well before the notes are given up.
    await page.waitForSelector('[data-view="offer"] [data-action="update"]', { timeout: 5000 });
    assert.equal(await page.textContent('.updates__version'), 'Dravel 3.2.0 is available.');
    assert.equal(await page.$('.updates__checking-text'), null);
    await page.waitForSelector('.updates__notes-failed', { timeout: 20000 });
    assert.equal(await page.textContent('.updates__notes-failed'), 'The release notes could not be shown.');
    assert.equal(await page.$('iframe.updates__notes'), null);
    assert.ok(await page.$('[data-view="offer"] [data-action="update"]'));
    await context.close();
  });

  test('no init data and no stored check: checking until the result push says latest; OK closes', async () => {
    const { page, context } = await openUpdates({ engine: { '/vle/updater/check-state': {} } });
    await page.waitForSelector('[data-view="checking"]');
    await page.waitForFunction(() => window.__requests.some((r) => r.path === '/vle/updater/check-state'));
    await page.waitForTimeout(200);
    assert.equal(await page.textContent('.updates__checking-text'), 'Checking for updates...');
    assert.equal(await page.$('.updates__footer'), null);
    await push(page, '/vlf/updater/check-result', { is_latest: true, current_version: '3.1.1', release_notes_url: NOTES });
    await page.waitForSelector('[data-view="latest"]');
    assert.equal(await page.textContent('.updates__latest'), "You're using the latest version of Dravel (3.1.1).");
    assert.equal(await page.$('iframe'), null);
    await page.click('[data-action="ok"]');
    assert.deepEqual(await page.evaluate(() => window.__calls.filter(([c]) => c === 'close_window').map(([, a]) => a)), [{ label: 'VersionUpdates' }]);
    await context.close();
  });

  test('the stored state replaces the init data; failures that are not the network\'s show the error block', async () => {
    const stored = { ...OFFER, release_notes_url: '' };
    const { page, context } = await openUpdates({ engine: { '/vle/updater/check-state': stored }, fail: { '/vle/updater/install': 'sha256 mismatch' } });
    await page.waitForSelector('[data-view="offer"] [data-action="update"]');
    assert.equal(await page.textContent('.updates__no-notes'), 'Check for updates');
    await page.click('[data-action="update"]');
    await page.waitForSelector('[data-footer="error"]');
    assert.equal(await footer(page), 'Update Failed sha256 mismatch Cancel');
    await push(page, '/vlf/updater/error', {});
    await page.waitForFunction(() => document.querySelector('.updates__details').textContent === 'Update failed');
    await push(page, '/vlf/updater/check-result', {});
    await page.waitForSelector('[data-footer="error"]');
    assert.equal(await page.textContent('.updates__no-notes'), 'Check for updates');
    await context.close();
  });
});
