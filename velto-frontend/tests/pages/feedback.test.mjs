// The feedback window in Chromium: the form as the engine receives it and the dialog that follows.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNotBlank, open } from './harness.mjs';

const SUCCESS = 'Submitted successfully, thank you for your feedback 😉';
const FAILURE = /^Submission failed, please try again later or contact us 😥: /;
const openFeedback = (options) => open('/feedback', { label: 'Feedback', viewport: { width: 640, height: 800 }, ...options });
const sent = (page) => page.evaluate(() => window.__requests.filter((r) => r.path === '/vle/user-feedback'));
const dialogText = async (page) => {
  await page.waitForSelector('.dialog .modal-card');
  return (await page.textContent('.dialog .media-content')).trim();
};

describe('feedback', () => {
  test('an empty form goes out with its defaults in order and the success dialog follows', async () => {
    const { page, context, errors } = await openFeedback();
    await page.waitForSelector('.feedback__send-button');
    assert.equal(await page.title(), 'Feedback');
    assert.ok((await page.evaluate(() => window.__calls.map(([c]) => c))).includes('show_window_no_activate'));
    assert.deepEqual(await page.$$eval('.feedback__kind option', (o) => o.map((e) => e.textContent)), ['Bug Report', 'Feature Request', 'Crash Report']);
    await assertNotBlank(page, 'feedback');
    await page.click('.feedback__send-button');
    assert.equal(await dialogText(page), SUCCESS);
    const [request] = await sent(page);
    assert.equal(request.method, 'POST');
    assert.deepEqual(Object.keys(request.data), ['feedback_type', 'user', 'email', 'title', 'description', 'is_send_infos', 'attach_files']);
    assert.deepEqual(request.data, { feedback_type: 'bugReport', user: '', email: '', title: '', description: '', is_send_infos: true, attach_files: [] });
    assert.equal(await page.$eval('.dialog .modal-card-foot', (f) => f.innerText.trim()), 'OK');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('a filled form with a file the site refuses: the failure dialog; a second file replaces the first', async () => {
    const { page, context } = await openFeedback({ engine: { '/vle/user-feedback': { code: 550, kind: 'WebServerError' } } });
    await page.waitForSelector('.feedback__send-button');
    await page.selectOption('.feedback__kind select', 'featureRequest');
    await page.fill('input[name="user"]', 'Ann');
    await page.fill('input[name="email"]', 'ann@example.org');
    await page.fill('input[name="title"]', 'Caps <b>');
    await page.fill('textarea[name="details"]', 'steps\n1. hold caps');
    await page.click('.feedback__infos');
    await page.setInputFiles('.feedback__file', { name: 'first.txt', mimeType: 'text/plain', buffer: Buffer.from('one') });
    await page.setInputFiles('.feedback__file', { name: 'dravel.weird', mimeType: 'application/x-weird', buffer: Buffer.from([0, 255, 1]) });
    assert.equal(await page.textContent('.feedback__names'), 'dravel.weird');
    await page.evaluate(() => (document.querySelector('#__app').__vue_app__.config.globalProperties.$i18n.locale = 'zh-CN'));
    await page.waitForFunction(() => document.title === '意见反馈');
    assert.deepEqual(await page.$$eval('.feedback__kind option', (o) => o.map((e) => e.textContent)), ['错误报告', '功能请求', '崩溃报告']);
    assert.equal(await page.$eval('.feedback__kind select', (s) => s.value), 'featureRequest');
    await page.click('.feedback__send-button');
    assert.match(await dialogText(page), /^提交失败/);
    const [{ data }] = await sent(page);
    assert.deepEqual(data, {
      feedback_type: 'featureRequest',
      user: 'Ann',
      email: 'ann@example.org',
      title: 'Caps <b>',
      description: 'steps\n1. hold caps',
      is_send_infos: false,
      attach_files: [{ name: 'dravel.weird', type: 'application/x-weird', data: 'AP8B' }],
    });
    await context.close();
  });

  test('a request that fails leaves sending and shows the failure dialog; while it runs the form is locked', async () => {
    const failing = await openFeedback({ fail: { '/vle/user-feedback': 'engine connection lost' } });
    await failing.page.waitForSelector('.feedback__send-button');
    await failing.page.click('.feedback__send-button');
    assert.match(await dialogText(failing.page), FAILURE);
    assert.equal(await failing.page.$('.feedback__send-button.is-loading'), null);
    assert.equal(await failing.page.$eval('input[name="title"]', (i) => i.disabled), false);
    await failing.context.close();

    const stalled = await openFeedback({ hang: ['/vle/user-feedback'] });
    await stalled.page.waitForSelector('.feedback__send-button');
    await stalled.page.click('.feedback__send-button');
    await stalled.page.waitForSelector('.feedback__send-button.is-loading');
    const locked = await stalled.page.$$eval('.feedback select, .feedback input, .feedback textarea, .feedback__attach-button', (es) => es.every((e) => e.disabled));
    assert.equal(locked, true);
    assert.equal(await stalled.page.$('.dialog'), null);
    await stalled.context.close();
  });
});
