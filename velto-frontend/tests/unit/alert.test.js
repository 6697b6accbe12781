import { beforeAll, describe, expect, test } from 'vitest';
import { createI18n } from 'vue-i18n';
import i18nConfig, { loadTexts } from '../../src/texts/i18n.config.js';
import { makeTranslators } from '../../src/texts/translate.js';
import { alertMessageHtml, alertTitle, fittedAlertHeight } from '../../src/modal/alertMessage.js';
import { parseStructuredCause } from '../../src/util/structuredCause.js';
import { isProductSiteUrl } from '../../src/modal/tutorialLink.js';

let tdv;
beforeAll(async () => {
  tdv = makeTranslators(createI18n(i18nConfig('en-US', { 'en-US': await loadTexts('en-US') })).global).tdv;
});

const KIND = 'Failed to load keymap config.<br/><br/>Cause:';

describe('alert message', () => {
  test.each([
    ['plain message keeps its lines and shows markup literally', { message: 'first <b>line</b>\nsecond & "third"' },
      'first &lt;b&gt;line&lt;/b&gt;<br />second &amp; &quot;third&quot;'],
    ['nothing to say', {}, ''],
    ['plain cause, escaped in code style', { kind: 'load_failed', cause: 'bad <key> at\nline 3' },
      `${KIND} <code>bad &lt;key&gt; at<br />line 3</code>`],
    ['no cause', { kind: 'load_failed' }, `${KIND} <code></code>`],
    ['cause that is not JSON', { kind: 'load_failed', cause: '{oops' }, `${KIND} <code>{oops</code>`],
    ['JSON of an unknown type', { kind: 'load_failed', cause: '{"type":"other"}' }, `${KIND} <code>{&quot;type&quot;:&quot;other&quot;}</code>`],
    ['version mismatch alone', { kind: 'reload_failed', cause: '{"type":"version_mismatch","got":"<9>","current":"1"}' },
      'Unsupported config version: got &lt;9&gt;, current is 1.'],
    ['prefix conflict', { kind: 'load_failed', cause: '{"type":"sequence_prefix_conflict","layer_id":"base","leaf_key":"a<","prefix_key":"a b"}' },
      `${KIND}Key <code>a&lt;</code> in layer <code>base</code> is both a binding and a prefix of <code>a b</code>. A key can be a binding or a sequence prefix, not both.`],
    ['one key error', { kind: 'load_failed', cause: JSON.stringify({ type: 'key_validation', errors: [{ location: 'layers[0]', error: { input: 'Ctrl-A', kind: { type: 'InvalidKey', name: 'A', suggestion: { key: 'use_lowercase', params: { lower: '<a>' } } } } }] }) },
      `${KIND}<code>layers[0]</code>: Invalid key <kbd>A</kbd>. Use <kbd>&lt;a&gt;</kbd> instead. Key names must be lowercase.`],
    ['several key errors make a list; an unknown kind shows the input', { kind: 'load_failed', cause: JSON.stringify({ type: 'key_validation', errors: [
      { location: 'a', error: { input: 'x-', kind: { type: 'TrailingHyphen' } } },
      { location: 'b', error: { input: '<z>', kind: { type: 'Weird' } } },
    ] }) }, `${KIND}<ol><li><code>a</code>: Trailing hyphen in <kbd>x-</kbd> (key name missing).</li><li><code>b</code>: &lt;z&gt;</li></ol>`],
    ['nested sugar', { kind: 'load_failed', cause: JSON.stringify({ type: 'nested_sugar', errors: [{ kind: 'empty_child_key', key: 'g&' }] }) },
      `${KIND}Nested sequence <code>g&amp;</code> has an empty key. Every key in the block must be a non-empty combo.`],
  ])('%s', (_, init, html) => {
    expect(alertMessageHtml(init, tdv)).toBe(html);
  });

  test('a keymap error has its own title; otherwise the given one or none', () => {
    expect(alertTitle({ kind: 'load_failed', title: 'ignored' }, tdv)).toBe('Config Error');
    expect(alertTitle({ title: 'Note' }, tdv)).toBe('Note');
    expect(alertTitle({}, tdv)).toBe('');
  });

  test('only objects of the five types are structured', () => {
    expect(parseStructuredCause(' {"type":"nested_sugar"}')).toBeNull();
    expect(parseStructuredCause('{"type":"nested_sugar"}')).toEqual({ type: 'nested_sugar' });
    expect(parseStructuredCause('{}')).toBeNull();
    expect(parseStructuredCause(null)).toBeNull();
  });
});

test.each([
  // naturalHeight, clientHeight (body visible), innerHeight (window), desired, resize
  [50, 100, 220, 220, false], // short content stays at the minimum
  [300, 100, 220, 420, true], // grows towards its content
  [900, 100, 220, 440, true], // capped; the body scrolls beyond
  [102, 100, 220, 222, false], // within 2 pixels: no resize
  [303, 300, 420, 423, true],
])('alert height: content %i, body %i, window %i -> %i', (naturalHeight, clientHeight, innerHeight, desired, resize) => {
  expect(fittedAlertHeight({ naturalHeight, clientHeight, innerHeight })).toMatchObject({ desired, resize, chrome: innerHeight - clientHeight });
});

test.each([
  ['https://dravel.app/docs/getting-started', true],
  ['https://docs.dravel.app/tutorial?from=welcome#start', true],
  ['https://DRAVEL.APP/', true],
  ['http://dravel.app/docs', false],
  ['https://dravel.app.evil.example/', false],
  ['https://evil-dravel.app/', false],
  ['https://user@dravel.app/', false],
  ['https://dravel.app:8443/', false],
  ['file:///C:/Windows/system32/calc.exe', false],
  ['javascript:alert(1)', false],
  ['dravel.app/docs', false],
  ['', false],
  [undefined, false],
])('tutorial link %s opened: %s', (url, opened) => {
  expect(isProductSiteUrl(url)).toBe(opened);
});
