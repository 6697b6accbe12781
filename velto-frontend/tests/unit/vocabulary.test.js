import { describe, expect, test } from 'vitest';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import JSON5 from 'json5';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { json5 } from 'codemirror-json5';
import { ACTION_KINDS, KEYMAP_SCHEMA_ADDRESS, KEYMAP_SCHEMA_PATH } from '../../src/generated/vocabulary.js';
import { SOURCES, readVocabulary } from '../../tools/make-vocabulary.mjs';
import { actionToFile, parseAction, parseBinding } from '../../src/keymap/model.js';
import { schemaDiagnostics } from '../../src/editor/schemaHelp.js';

const repo = (path) => readFileSync(new URL(`../../../${path}`, import.meta.url), 'utf8');
const SCHEMA = JSON.parse(readFileSync(new URL('../../src/generated/keymap.schema.json', import.meta.url), 'utf8'));

// One action object of each kind, as the engine's writer gives it.
const written = (kind) => {
  const member = { none: {}, text: { [kind.member]: 'x' }, optional_text: { [kind.member]: 'x' }, keys: { keys: 'noop' }, actions: { actions: ['a', 'noop'] } }[kind.memberKind];
  return { action: kind.name, ...member };
};

describe('the keymap vocabulary', () => {
  test("the engine's tables are read whole, and the schema is served at the path of the engine's address", () => {
    const v = readVocabulary();
    expect(v.actionKinds.map((k) => k.name)).toContain('noop');
    expect(v.keyNames).toEqual(expect.arrayContaining(['esc', 'backslash', 'pagedown', 'kp_0']));
    expect(v.layerMembers).toEqual(['id', 'name', 'activation', 'on_miss', 'bindings', 'enabled']);
    // A table that moved or changed shape stops the build.
    const root = mkdtempSync(join(tmpdir(), 'vocabulary-'));
    for (const file of Object.values(SOURCES)) {
      mkdirSync(dirname(join(root, file)), { recursive: true });
      writeFileSync(join(root, file), repo(file).replace('ActionMember::none}', 'ActionMember::nothing }'));
    }
    expect(() => readVocabulary(root)).toThrow(/cannot read ACTION_KINDS \(\d+ of 21 rows\)/);
    rmSync(root, { recursive: true });
    // The address the engine writes as "$schema", served from the pages' own origin.
    expect(repo('velto-engine/config/builtin_presets.cpp')).toContain(`"$schema": "${KEYMAP_SCHEMA_ADDRESS}"`);
    expect(KEYMAP_SCHEMA_PATH).toBe('/schema/keymap.schema.json');
  });

  test.each(ACTION_KINDS.map((k) => [k.name, k]))('the page model reads the engine\'s %s as a binding and as an action', (_, kind) => {
    const object = written(kind);
    const action = parseAction(object);
    expect(action.action).toBe(kind.name === 'noop' ? 'no_op' : kind.name);
    expect(parseBinding({ ...object, label: 'L' })).toEqual({ type: 'action', action });
    expect(parseAction(actionToFile(action))).toEqual(action);
  });

  test('a kind the tables do not name is still refused by its name', () => {
    expect(() => parseAction({ action: 'teleport' })).toThrow('Unknown Action tag: teleport');
  });
});

// A state whose syntax tree is whole: the parse a new state does at once is bounded in time, so on
// a busy machine it may stop early; a finished parse reaches the state with its next transaction.
const stateOf = (doc) => {
  const state = EditorState.create({ doc, extensions: [json5()] });
  ensureSyntaxTree(state, doc.length, 30000);
  return state.update({}).state;
};
const findings = (text) => schemaDiagnostics(SCHEMA, stateOf(text)).map((d) => [text.slice(d.from, d.to), d.message]);
const presets = [...repo('velto-engine/config/builtin_presets.cpp').matchAll(/R"jsonc\(([\s\S]*?)\)jsonc"/g)].map((m) => m[1]);

describe('the keymap schema', () => {
  test('every built-in keymap of the engine meets it', { timeout: 60000 }, () => {
    expect(presets.length).toBeGreaterThanOrEqual(5);
    for (const text of presets) expect(JSON5.parse(text) && findings(text)).toEqual([]);
    expect(findings(repo('velto-engine/tests/fixtures/keymaps/load_refs_vars_sugar.jsonc'))).toEqual([]);
  });

  const bind = (binding) => `{"version": "1.0", "layers": [{"id": "b", "on_miss": "block", "bindings": {"dv-a": ${binding}}}]}`;
  test.each([
    ['a misspelt member', bind('{"action": "clipboard_copy", "slott": "1"}'), [['"slott"', 'Property "slott" is not allowed'], ['{"action": "clipboard_copy", "slott": "1"}', 'Missing property "slot"']]],
    ['an unknown action kind', bind('{"action": "teleport"}'), [['"teleport"', expect.stringMatching(/^Value must be one of "send_keys", .*"noop"$/)]]],
    ['a wrong member type', bind('{"action": "layer_push", "target": 3}'), [['3', 'Expected string']]],
    ['a timed binding without its action', bind('{"type": "tap_hold", "tap": "esc"}'), [['{"type": "tap_hold", "tap": "esc"}', 'Missing property "hold"']]],
    ['a wrong trigger', bind('{"type": "complex", "trigger": "twice", "action": "a"}'), [['"twice"', 'Value must be one of "down", "up", "hold", "double_tap"']]],
    ['a layer without on_miss', '{"version": "1.0", "layers": [{"id": "b", "bindings": {}}]}', [['{"id": "b", "bindings": {}}', 'Missing property "on_miss"']]],
    ['good forms', bind('{"type": "complex", "trigger": "down", "action": {"action": "layer_pop"}, "when": [{"apps": ["a"], "action": "noop"}]}'), []],
  ])('%s', (_, text, expected) => {
    expect(findings(text)).toEqual(expected);
  });
});
