import { beforeAll, describe, expect, test } from 'vitest';
import { createI18n } from 'vue-i18n';
import i18nConfig, { loadTexts } from '../../src/texts/i18n.config.js';
import { makeTranslators } from '../../src/texts/translate.js';
import { causeHtml, docsUrl, overviewShown, runtimeDetails, shortenPath, sortLayers, warningHtml, warningsView } from '../../src/keymap/overview.js';
import { escapeHtml, renderStructuredCause } from '../../src/util/structuredCause.js';
import { actionToFile, bindingToFile, keymapToFile, layerToFile, parseAction, parseBinding, parseConfigResponse, parseKeymap, parseLayer } from '../../src/keymap/model.js';

let tdv;
beforeAll(async () => {
  tdv = makeTranslators(createI18n(i18nConfig('en-US', { 'en-US': await loadTexts('en-US') })).global).tdv;
});

describe('cause rendering', () => {
  test.each([
    ['version mismatch', { type: 'version_mismatch', got: '<2>', current: '1' }, 'Unsupported config version: got &lt;2&gt;, current is 1.'],
    ['sequence prefix conflict', { type: 'sequence_prefix_conflict', layer_id: 'l"', leaf_key: 'a', prefix_key: 'a b' },
      'Key <code>a</code> in layer <code>l&quot;</code> is both a binding and a prefix of <code>a b</code>. A key can be a binding or a sequence prefix, not both.'],
    ['directive sequence leaf', { type: 'directive_sequence_leaf', layer_id: 'base', key: "g'" },
      'Key <code>g&#39;</code> in layer <code>base</code> ends a multi-key sequence with a directive (continue/block/pass_to_os), which has no effect there.'],
    ['two nested-sugar errors make a classed list', { type: 'nested_sugar', errors: [{ kind: 'empty_continuation_map', key: 'a>' }, { kind: 'empty_child_key', key: '<x>' }] },
      '<ol class="error-cause-list"><li>Nested sequence <code>a&gt;</code> has an empty block. Add at least one key, or remove the trailing <code>></code>.</li><li>Nested sequence <code>&lt;x&gt;</code> has an empty key. Every key in the block must be a non-empty combo.</li></ol>'],
    ['an empty error list gives an empty list', { type: 'key_validation', errors: [] }, '<ol class="error-cause-list"></ol>'],
  ])('%s', (_, cause, html) => {
    expect(renderStructuredCause(tdv, cause, 'error-cause-list')).toBe(html);
  });

  test.each([
    ['Empty', {}, 'Empty key.'],
    ['InvalidKey', { name: 'Q', suggestion: { key: 'use_lowercase', params: { lower: 'q' } } }, 'Invalid key <kbd>Q</kbd>. Use <kbd>q</kbd> instead. Key names must be lowercase.'],
    ['InvalidKey', { name: 'zz' }, 'Invalid key <kbd>zz</kbd>. '],
    ['InvalidModifier', { name: 'hyper', suggestion: { key: 'unknown_modifier', params: {} } }, 'Invalid modifier <kbd>hyper</kbd>. Unknown modifier.'],
    ['DuplicateModifier', { name: 'ctrl' }, 'Duplicate modifier <kbd>ctrl</kbd> in combo <kbd>ctrl-&lt;</kbd>.'],
    ['TrailingHyphen', {}, 'Trailing hyphen in <kbd>ctrl-&lt;</kbd> (key name missing).'],
    ['EmptyCombo', {}, 'Empty combo segment in <kbd>ctrl-&lt;</kbd>.'],
    ['Unheard', {}, 'ctrl-&lt;'],
  ])('key error %s', (type, kind, text) => {
    const html = renderStructuredCause(tdv, { type: 'key_validation', errors: [{ location: 'l<0>', error: { input: 'ctrl-<', kind: { type, ...kind } } }] });
    expect(html.startsWith('<code>l&lt;0&gt;</code>: ')).toBe(true);
    expect(html.slice('<code>l&lt;0&gt;</code>: '.length).replace(/ Valid built-in.*$/, '')).toBe(text);
  });

  test.each([
    ['plain text is escaped with its line breaks', 'bad <key>\nline 2', '<code>bad &lt;key&gt;<br />line 2</code>'],
    ['a brace that is not JSON stays plain', '{oops', '<code>{oops</code>'],
    ['JSON of an unknown type stays plain', '{"type":"x"}', '<code>{&quot;type&quot;:&quot;x&quot;}</code>'],
    ['no cause', '', ''],
  ])('%s', (_, cause, html) => {
    expect(causeHtml(tdv, cause)).toBe(html);
  });

  test('runtime details are left out only when a structured cause already says them', () => {
    const json = '{"type":"version_mismatch","got":"2","current":"1"}';
    expect(runtimeDetails(json, json)).toBe('');
    expect(runtimeDetails('engine text', json)).toBe('engine text');
    expect(runtimeDetails('plain', 'plain')).toBe('plain');
    expect(runtimeDetails(null, json)).toBe('');
    expect(escapeHtml(undefined)).toBe('');
  });

  test('a warning parameter is shown as characters', () => {
    expect(warningHtml(tdv, { kind: 'base_layer_block', params: { layer: '<img src=x>' } })).toContain('<code>&lt;img src=x&gt;</code>');
  });
});

describe('overview', () => {
  test.each([
    [7, false, 5, 2],
    [7, true, 7, 2],
    [5, false, 5, 0],
    [1, false, 1, 0],
  ])('%i warnings, expanded %s: %i shown, %i beyond', (n, expanded, shown, hidden) => {
    const view = warningsView(Array.from({ length: n }, (_, i) => ({ kind: 'k', params: { i } })), expanded);
    expect([view.shown.length, view.hidden, view.single]).toEqual([shown, hidden, n === 1]);
  });

  test('layers: active ones first in stack order, the rest in the engine order', () => {
    const items = ['a', 'b', 'c', 'd'].map((id) => ({ id }));
    expect(sortLayers(items, ['c', 'a']).map((l) => l.id)).toEqual(['c', 'a', 'b', 'd']);
    expect(sortLayers(items, []).map((l) => l.id)).toEqual(['a', 'b', 'c', 'd']);
  });

  test.each([
    ['/Users/ann/.config/dravel/keymap.jsonc', '~/.config/dravel/keymap.jsonc'],
    ['/Users/ann', '~'],
    ['/home/ann/keymap.jsonc', '/home/ann/keymap.jsonc'],
    ['C:\\Users\\ann\\keymap.jsonc', 'C:\\Users\\ann\\keymap.jsonc'],
    [null, ''],
  ])('path %s reads %s', (path, shown) => {
    expect(shortenPath(path)).toBe(shown);
  });

  test('when the overview shows, and which docs link opens', () => {
    const empty = { layers: { items: [] }, custom_modifiers: [], warnings: [] };
    expect(overviewShown(empty, null)).toBe(false);
    expect(overviewShown(null, 'Failed to fetch config: InternalError')).toBe(true);
    expect(overviewShown({ ...empty, custom_modifiers: [{ key: 'a', alias: 'b' }] }, null)).toBe(true);
    expect(docsUrl({ docs: { general: '' } }, { docs_url: 'https://d/x' })).toBe('https://d/x');
    expect(docsUrl({ docs: { general: 'https://d/g' } }, { docs_url: 'https://d/x' })).toBe('https://d/g');
    expect(docsUrl(null, null)).toBe('https://dravel.app/docs/');
  });
});

describe('keymap model', () => {
  test.each([
    ['"pass"', () => parseBinding('pass'), { type: 'pass' }],
    ['a key text', () => parseBinding('ctrl-c'), { type: 'action', action: { action: 'send_keys', keys: 'ctrl-c' } }],
    ['"noop"', () => parseAction('noop'), { action: 'no_op' }],
    ['mod_tap without a timeout', () => parseBinding({ type: 'mod_tap', tap: 'esc' }), { type: 'mod_tap', tap: { action: 'send_keys', keys: 'esc' }, timeout_ms: 200 }],
    ['long_press without a threshold', () => parseBinding({ type: 'long_press', short: 'a', long: 'noop' }),
      { type: 'long_press', short: { action: 'send_keys', keys: 'a' }, long: { action: 'no_op' }, threshold_ms: 500 }],
    ['an action object', () => parseBinding({ action: 'clipboard_copy' }), { type: 'action', action: { action: 'clipboard_copy', slot: '' } }],
    ['command pad', () => parseAction({ action: 'show_command_pad', context: 'x', confirm: 'yes' }), { action: 'show_command_pad', context: [], confirm: false }],
    ['sequence', () => parseAction({ action: 'action_sequence', actions: ['a', { action: 'layer_pop' }] }),
      { action: 'action_sequence', actions: [{ action: 'send_keys', keys: 'a' }, { action: 'layer_pop' }] }],
  ])('reads %s', (_, read, model) => {
    expect(read()).toEqual(model);
  });

  test.each([
    [() => parseAction({ action: 'teleport' }), 'Unknown Action tag: teleport'],
    [() => parseAction({ keys: 'a' }), 'Cannot parse Action from: {"keys":"a"}'],
    [() => parseBinding(3), 'Cannot parse Binding from: 3'],
    [() => parseLayer({ id: 'x', activation: { type: 'sometimes' } }), 'Unknown LayerActivation type: sometimes'],
    [() => parseLayer({ id: 'x', activation: 'base' }), 'Cannot parse LayerActivation from: "base"'],
  ])('refuses with its text %#', (read, message) => {
    expect(read).toThrow(new Error(message));
  });

  test('a keymap answer reads with the model defaults', () => {
    const { config, source } = parseConfigResponse({
      config: { layers: [{ id: 'base', activation: { type: 'auto_app' }, bindings: { a: 'b', c: 'pass' } }] },
      source: 'jsonc',
    });
    expect(source).toBe('jsonc');
    expect(config.version).toBe('1');
    expect(config.layers[0].enabled).toBe(true);
    expect(config.layers[0].activation).toEqual({ type: 'auto_app', bundle_ids: [] });
    expect([...config.layers[0].bindings.keys()]).toEqual(['a', 'c']);
    expect(parseConfigResponse({ config: null, source: null })).toEqual({ config: null, source: null });
  });

  test('the file form writes only what differs from the defaults', () => {
    const keymap = parseKeymap({
      version: '1',
      custom_modifiers: { caps: 'caps' },
      layers: [{ id: 'base', activation: { type: 'base' }, on_miss: 'pass_to_os', bindings: {
        a: { type: 'tap_hold', tap: 'esc', hold: { action: 'layer_push', target: 'nav' } },
        b: { action: 'hotstring', text: '' },
        c: { action: 'show_command_pad', template: 't', confirm: true },
      } }],
    });
    expect(keymapToFile(keymap)).toEqual({
      version: '1',
      layers: [{ id: 'base', activation: { type: 'base' }, on_miss: 'pass_to_os', bindings: {
        a: { type: 'tap_hold', tap: 'esc', hold: { action: 'layer_push', target: 'nav' }, timeout_ms: 200 },
        b: { action: 'hotstring' },
        c: { action: 'show_command_pad', template: 't', confirm: true },
      } }],
    });
    expect(layerToFile({ ...parseLayer({ id: 'x', name: 'X', activation: { type: 'manual' }, enabled: false }) })).toMatchObject({ name: 'X', enabled: false });
    expect(bindingToFile(parseBinding({ type: 'complex', trigger: 'down', action: 'noop' }))).toEqual({ type: 'complex', trigger: 'down', action: 'noop' });
    expect(actionToFile({ action: 'action_sequence', keys: 'a b' })).toBe('a b');
    expect(keymapToFile(parseKeymap({ custom_modifiers: { caps: 'dv' }, key_sequence_timeout_ms: 900 }))).toEqual({ version: '1', layers: [], custom_modifiers: { caps: 'dv' }, key_sequence_timeout_ms: 900 });
  });
});
