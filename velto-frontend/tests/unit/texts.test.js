import { beforeEach, describe, expect, test } from 'vitest';
import { createI18n } from 'vue-i18n';
import { isMessageAST } from '@intlify/core-base';
import i18nConfig, { loadTexts, switchLocale } from '../../src/texts/i18n.config.js';
import { makeTranslators } from '../../src/texts/translate.js';
import enUS from '../../src/texts/en-US.js';
import zhCN from '../../src/texts/zh-CN.js';
import { makeSmallTranslator } from '../../src/texts/small.js';
import { OVERLAY_ROWS } from '../../src/start/overlays.js';

// The keys of a text table (a text is a string, or the message tree the build compiled it into).
const leaves = (tree, prefix = '') =>
  Object.entries(tree).flatMap(([k, v]) => (typeof v === 'object' && !isMessageAST(v) ? leaves(v, `${prefix}${k}.`) : [`${prefix}${k}`]));

let composer;
let t;
beforeEach(() => {
  composer = createI18n(i18nConfig('en-US', { 'en-US': enUS, 'zh-CN': zhCN })).global;
  t = makeTranslators(composer);
});

describe('the text table', () => {
  test('both locales have the same keys, and every text renders in each', () => {
    expect(leaves(zhCN).sort()).toEqual(leaves(enUS).sort());
    for (const locale of ['en-US', 'zh-CN']) {
      composer.locale.value = locale;
      for (const key of leaves(enUS)) {
        const text = composer.t(key, { version: 'V', limit: 'L', n: 'N' });
        expect(text, `${locale} ${key}`).not.toBe(key);
        expect(text, `${locale} ${key}`).not.toBe('');
      }
    }
  });

  test('the keys pages show are there: 2 common and 155 of the program', () => {
    const shown = leaves(enUS).filter((k) => !k.startsWith('dravel.key_scheme.'));
    expect(shown.filter((k) => k.startsWith('common.'))).toHaveLength(2);
    expect(shown.filter((k) => k.startsWith('dravel.'))).toHaveLength(155);
  });

  test("a window loads its own locale's texts alone, and the other one when it turns to it", async () => {
    const own = createI18n(i18nConfig('zh-CN', { 'zh-CN': await loadTexts('zh-CN') })).global;
    expect(own.availableLocales).toEqual(['zh-CN']);
    expect(own.t('common.ok')).toBe('好');
    await switchLocale(own, 'en-US');
    expect(own.availableLocales).toEqual(['en-US', 'zh-CN']);
    expect(own.locale.value).toBe('en-US');
    expect(own.t('common.ok')).toBe('OK');
    expect(await loadTexts('fr-FR')).toBe(enUS);
  });
});

describe('translators', () => {
  test.each([
    ['en-US', 'Version:', 'Launch app:'],
    ['zh-CN', '版本：', '启动应用：'],
  ])('tdvWithColon in %s', (locale, version, launch) => {
    composer.locale.value = locale;
    expect(t.tdvWithColon('version')).toBe(version);
    expect(t.tdvWithColon('launch_app')).toBe(launch);
  });

  test('placeholders take their values, unescaped', () => {
    expect(t.tdv('you_are_using_the_latest_version', { version: '1.0.2' })).toBe(
      "You're using the latest version of Dravel (1.0.2).",
    );
    composer.locale.value = 'zh-CN';
    expect(t.tdv('you_are_using_the_latest_version', { version: '1.0.2' })).toBe('你已经使用了最新版本的 Dravel（1.0.2）。');
    expect(t.tdv('key_sequences.plus_n_more', { n: 3 })).toBe('更多…（3）');
    expect(t.tdv('key_error.duplicate_modifier', { name: '<b>', input: 'a&b' })).toContain('<kbd><b></kbd>');
  });

  test('the quoted at sign and the literal texts survive the message syntax', () => {
    expect(t.tdv('submit_fail')).toMatch(/support@dravel\.app$/);
    expect(t.tdv('nested_sugar.ref_supplied_structure', { key: 'k' })).toContain('<code>$ref</code>');
    expect(t.tdv('warning.duplicate_key', { key: 'a', path: 'p', line: 1, count: 2 })).toContain('<kbd>&gt;</kbd>');
    expect(t.tdv('warning.action_gated_by_stability', { action: 'a', location: 'l' })).toContain(
      '<code>"experimental_actions": true</code>',
    );
    expect(t.tdv('key_suggestion.unknown_key')).toContain('href="https://dravel.app/docs/getting-started#key-vocabulary"');
  });

  test('a switch of locale changes every text at once', () => {
    expect(t.tdv('general')).toBe('General');
    composer.locale.value = 'zh-CN';
    expect(t.tdv('general')).toBe('通用');
    expect(composer.t('common.ok')).toBe('好');
  });

  test('a missing key gives the key; into markup it goes escaped, and so do values', () => {
    expect(t.tdv('warning.no_such_kind')).toBe('dravel.warning.no_such_kind');
    expect(t.tdvHtml('warning.<img src=x onerror=alert(1)>')).toBe('dravel.warning.&lt;img src=x onerror=alert(1)&gt;');
    expect(t.tdvHtml('warning.base_layer_block', { layer: '<script>x</script>' })).toContain(
      '<code>&lt;script&gt;x&lt;/script&gt;</code>',
    );
    expect(t.i18nPrefixT('dravel.hotkey_panel')('status_loaded')).toBe('Loaded');
  });

  test('key scheme names', () => {
    expect(t.getI18nKeySchemeName({ type: 'BuiltIn', name_id: 'dravel_2_0_win' })).toBe('Dravel 2.0 (Windows)');
    expect(t.getI18nKeySchemeName({ type: 'Custom', name_id: 'dravel_2_0_win' })).toBe('dravel_2_0_win');
    expect(t.getI18nKeySchemeName({ type: 'BuiltIn', name_id: 'mine' })).toBe('mine');
  });
});

describe('the texts of a window without the translation runtime', () => {
  const hudTexts = OVERLAY_ROWS.find(([name]) => name === 'hud')[4].texts;

  test.each(['en-US', 'zh-CN'])("the heads-up display's part of %s shows what the runtime shows, placeholders filled", async (locale) => {
    const { default: table } = await hudTexts[locale]();
    composer.locale.value = locale;
    const small = makeSmallTranslator(table);
    const keys = leaves(enUS.dravel.key_sequences).map((k) => `key_sequences.${k}`);
    expect(keys.length).toBeGreaterThan(1);
    for (const key of keys) for (const values of [{ n: 7 }, { n: 0 }]) expect(small.tdv(key, values), key).toBe(t.tdv(key, values));
    expect(Object.keys(table.dravel)).toEqual(['key_sequences']);
  });

  test('a missing text shows its key; a missing value shows nothing', () => {
    const small = makeSmallTranslator({ dravel: { a: ['x', { name: 'n' }, 'y'], b: 'plain' } });
    expect(small.tdv('a', { n: 3 })).toBe('x3y');
    expect(small.tdv('a')).toBe('xy');
    expect(small.tdv('b')).toBe('plain');
    expect(small.tdv('c.d')).toBe('dravel.c.d');
    expect(small.tdv('a.b')).toBe('dravel.a.b');
  });
});
