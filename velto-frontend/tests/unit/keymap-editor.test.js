import { describe, expect, test, vi } from 'vitest';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { CompletionContext } from '@codemirror/autocomplete';
import { json5 } from 'codemirror-json5';
import { fetchKeymapSchema, filterHover, keepFinding, parseDiagnostics, quoteCompletionsDouble, schemaCompletion, schemaDiagnostics } from '../../src/editor/schemaHelp.js';
import { editorTitle } from '../../src/keymap/overview.js';

const SCHEMA = {
  type: 'object',
  additionalProperties: false,
  properties: {
    version: { type: 'string', description: 'Format version' },
    layers: { type: 'array', items: { $ref: '#/$defs/layer' } },
  },
  $defs: {
    layer: {
      type: 'object',
      properties: { id: { type: 'string' }, activation: { $ref: '#/$defs/activation' } },
    },
    activation: { type: 'object', properties: { type: { enum: ['base', 'manual', 'auto_app'] } } },
  },
};

// The finished parse reaches the state with its next transaction (the first one is bounded in time).
const stateOf = (doc) => {
  const state = EditorState.create({ doc, extensions: [json5()] });
  ensureSyntaxTree(state, doc.length, 5000);
  return state.update({}).state;
};
// Completion at the "|" of a text.
function complete(marked) {
  const pos = marked.indexOf('|');
  const state = stateOf(marked.replace('|', ''));
  const result = schemaCompletion(SCHEMA)(new CompletionContext(state, pos, true));
  return result?.options.map((o) => o.apply) ?? [];
}

describe('schema help', () => {
  test('the schema is fetched only from a set address; a failure gives none', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const never = vi.fn();
    expect(await fetchKeymapSchema('', never)).toBeNull();
    expect(never).not.toHaveBeenCalled();
    expect(await fetchKeymapSchema('https://s/k.json', async () => ({ ok: true, json: async () => SCHEMA }))).toEqual(SCHEMA);
    expect(await fetchKeymapSchema('https://s/k.json', async () => ({ ok: false, status: 404 }))).toBeNull();
    expect(await fetchKeymapSchema('https://s/k.json', async () => ({ ok: true, json: async () => JSON.parse('<html>') }))).toBeNull();
    expect(await fetchKeymapSchema('https://s/k.json', async () => { throw new TypeError('Failed to fetch'); })).toBeNull();
    expect(warn.mock.calls.map((c) => c[0])).toEqual(['[keymap-editor] schema fetch HTTP', '[keymap-editor] failed to fetch schema:', '[keymap-editor] failed to fetch schema:']);
    warn.mockRestore();
  });

  test.each([
    ['property names at the root', '{"|"}', ['"version"', '"layers"']],
    ['property names inside an array item, through references', '{"layers": [{"|"}]}', ['"id"', '"activation"']],
    ['enumerated values of a value', '{"layers": [{"activation": {"type": "|"}}]}', ['"base"', '"manual"', '"auto_app"']],
    ['nothing where the schema says nothing', '{"version": "|"}', []],
  ])('%s', (_, marked, applied) => {
    expect(complete(marked)).toEqual(applied);
  });

  test('single-quoted insertions become double-quoted; snippets and label insertions stay', async () => {
    const snippet = () => {};
    const options = [{ label: 'base', apply: "'base'" }, { label: 'q', apply: "'it\\'s \"x\"'" }, { label: 's', apply: snippet }, { label: 'plain' }, { label: "'", apply: "'" }];
    const sync = quoteCompletionsDouble(() => ({ from: 0, options }));
    const later = quoteCompletionsDouble(async () => ({ from: 0, options }));
    for (const result of [sync({}), await later({})])
      expect(result.options.map((o) => o.apply)).toEqual(['"base"', '"it\'s \\"x\\""', snippet, undefined, "'"]);
    expect(quoteCompletionsDouble(() => null)({})).toBeNull();
  });

  test('the schema check finds unknown members and wrong values; its noisy findings are dropped', () => {
    const text = '{"version": 1, "extra": true, "layers": [{"activation": {"type": "sometimes"}}]}';
    const found = schemaDiagnostics(SCHEMA, stateOf(text)).map((d) => [text.slice(d.from, d.to), d.message]);
    expect(found).toEqual([
      ['"extra"', 'Property "extra" is not allowed'],
      ['1', 'Expected string'],
      ['"sometimes"', 'Value must be one of "base", "manual", "auto_app"'],
    ]);
    expect(schemaDiagnostics(SCHEMA, stateOf('{oops'))).toEqual([]);
    expect([
      { from: 3, to: 5, message: 'Expected a, undefined' },
      { from: 0, to: 0, message: 'Expected one of "a"' },
      { from: 0, to: 1, message: 'Expected one of "a"' },
    ].map(keepFinding)).toEqual([false, false, true]);
  });

  test('the parse check marks the first syntax error at its place', () => {
    const text = '{\n  "a": 1,\n  "b" 2\n}';
    const [d] = parseDiagnostics(stateOf(text));
    expect(text.slice(d.from, d.to)).toBe('2');
    expect(d.severity).toBe('error');
    expect(parseDiagnostics(stateOf('{a: 1, // c\n}'))).toEqual([]);
  });

  test('hover results with nothing to show are dropped; one that cannot be drawn is kept', async () => {
    const hover = (create) => filterHover(() => (create ? { pos: 0, create } : null));
    expect(await hover(null)()).toBeNull();
    expect(await hover(() => ({ dom: { textContent: ' \n ' } }))()).toBeNull();
    expect(await hover(() => ({ dom: { textContent: 'Format version' } }))()).not.toBeNull();
    expect(await hover(() => { throw new Error('no document'); })()).not.toBeNull();
  });

  test.each([
    ['/Users/ann/keymap.jsonc', '~/keymap.jsonc'],
    ['C:\\Users\\ann\\keymap.jsonc', 'C:\\Users\\ann\\keymap.jsonc'],
    ['', 'Edit Keymap'],
  ])('the window title of %j is %j', (path, title) => {
    expect(editorTitle(path)).toBe(title);
  });
});
