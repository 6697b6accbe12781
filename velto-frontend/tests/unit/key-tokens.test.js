import { describe, expect, test } from 'vitest';
import { readFileSync } from 'node:fs';
import { EditorState } from '@codemirror/state';
import { ensureSyntaxTree } from '@codemirror/language';
import { json5 } from 'codemirror-json5';
import { KEY_MODIFIER_NAMES, buildKeyTokenDecorations, isKeySyntax, keyTokenMarks, tokenizeKeySyntax } from '../../src/editor/keyTokens.js';

// The marks of a whole JSON5 text as [marked text, class].
function marks(doc) {
  // The parse a new state does at once is bounded in time; the finished one reaches the state with
  // its next transaction.
  const created = EditorState.create({ doc, extensions: [json5()] });
  ensureSyntaxTree(created, doc.length, 5000);
  const state = created.update({}).state;
  return keyTokenMarks(state, [{ from: 0, to: doc.length }]).map((m) => [doc.slice(m.from, m.to), m.cls]);
}
const inBindings = (body) => marks(`{"bindings": {${body}}}`).slice(1);
const split = (...pairs) => pairs;

describe('key syntax', () => {
  test.each([
    ['dv-a', true], ['shift', false], ['shift-home', true], ['down*5', true], ['f13', true], ['f', true],
    ['a', true], ['[', true], ['\\', true], ['(ctrl-[ b)*5', false], ['Hello', false], ['', false], ['ab', false],
    ['minus', true], ['kp_0', true], ['super-a', true], ['win_left-x', true], ['caps', true], ['return', true],
  ])('%j begins like key syntax: %s', (text, expected) => {
    expect(isKeySyntax(text)).toBe(expected);
  });

  test.each([
    ['dv-a', split(['dv', 'tk-mod'], ['-', 'tk-sep'], ['a', 'tk-key'])],
    ['shift', split(['shift', 'tk-key'])],
    ['shift-home backspace', split(['shift', 'tk-mod'], ['-', 'tk-sep'], ['home', 'tk-key'], [' ', 'tk-sep'], ['backspace', 'tk-key'])],
    ['down*5', split(['down', 'tk-key'], ['*5', 'tk-repeat'])],
    ['(ctrl-[ b)*5', split(['(', 'tk-key'], ['ctrl', 'tk-mod'], ['-', 'tk-sep'], ['[', 'tk-key'], [' ', 'tk-sep'], ['b', 'tk-key'], [')', 'tk-key'], ['*5', 'tk-repeat'])],
    ['g>', split(['g', 'tk-key'], ['>', 'tk-key'])],
    ['a*', split(['a', 'tk-key'], ['*', 'tk-key'])],
  ])('%j splits into its parts', (text, parts) => {
    expect(tokenizeKeySyntax(text, 10).map((m) => [text.slice(m.from - 10, m.to - 10), m.cls])).toEqual(parts);
  });

  // Every key and built-in modifier the engine accepts is coloured as such.
  test("the engine's key names and modifiers are the colouring's words", () => {
    const source = readFileSync(new URL('../../../velto-engine/config/key_name_check.cpp', import.meta.url), 'utf8');
    const table = (name) => [...source.match(new RegExp(`${name} = \\{([^}]*)\\}`))[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1].replace(/\\\\/g, '\\'));
    const keys = table('NAMED_KEYS');
    const modifiers = table('OS_MODIFIERS');
    expect(keys.length).toBe(74);
    expect(modifiers.length).toBe(24);
    for (const key of keys) expect(isKeySyntax(key), key).toBe(true);
    for (const m of modifiers) {
      expect(KEY_MODIFIER_NAMES.has(m), m).toBe(true);
      expect(isKeySyntax(`${m}-a`), m).toBe(true);
    }
  });
});

describe('keymap colouring', () => {
  test.each([
    ['a binding key "dv-a"', inBindings('"dv-a": "x"'), [['dv', 'tk-mod'], ['-', 'tk-sep'], ['a', 'tk-key'], ['x', 'tk-key']]],
    ['a binding key "shift" alone is a key', inBindings('"shift": "noop"'), [['shift', 'tk-key'], ['noop', 'tk-val']]],
    ['keys with two combos', marks('{"keys": "ctrl-left shift-ctrl-right"}'),
      [['keys', 'tk-param'], ['ctrl', 'tk-mod'], ['-', 'tk-sep'], ['left', 'tk-key'], [' ', 'tk-sep'], ['shift', 'tk-mod'], ['-', 'tk-sep'], ['ctrl', 'tk-mod'], ['-', 'tk-sep'], ['right', 'tk-key']]],
    ['a repeat', marks('{"keys": "down*5"}'), [['keys', 'tk-param'], ['down', 'tk-key'], ['*5', 'tk-repeat']]],
    ['a group is no key syntax as a value', marks('{"keys": "(ctrl-[ b)*5"}'), [['keys', 'tk-param'], ['(ctrl-[ b)*5', 'tk-val']]],
    ['a nested block key', inBindings('"g>": {}'), [['g', 'tk-key'], ['>', 'tk-key']]],
    ['a capitalised value inside bindings', inBindings('"h": {"action": "hotstring", "text": "Hello"}'),
      [['h', 'tk-key'], ['action', 'tk-param'], ['hotstring', 'tk-action'], ['text', 'tk-param'], ['Hello', 'tk-val']]],
    ['custom modifiers', marks('{"custom_modifiers": {"caps": {"alias": "dv", "tap": "toggle_caps_lock"}}}'),
      [['custom_modifiers', 'tk-struct'], ['caps', 'tk-key'], ['alias', 'tk-key'], ['dv', 'tk-mod'], ['tap', 'tk-param'], ['toggle_caps_lock', 'tk-mod']]],
    ['types, enums and actions', marks('{"type": "tap_hold", "t": {"type": "continue"}, "on_miss": "pass_to_os", "u": {"type": "action"}, "action": "noop"}'),
      [['type', 'tk-param'], ['tap_hold', 'tk-action'], ['t', 'tk-val'], ['type', 'tk-param'], ['continue', 'tk-enum'], ['on_miss', 'tk-struct'], ['pass_to_os', 'tk-enum'],
        ['u', 'tk-val'], ['type', 'tk-param'], ['action', 'tk-val'], ['action', 'tk-param'], ['noop', 'tk-action']]],
    ['references', marks('{"$ref": "/vars/apps_emacs_keybindings", "x": "/vars"}'), [['$ref', 'tk-ref'], ['/vars/apps_emacs_keybindings', 'tk-ref'], ['x', 'tk-val'], ['/vars', 'tk-val']]],
    ['bundle ids', marks('{"apps": ["com.apple.Terminal", "code.exe"]}'), [['apps', 'tk-param'], ['com.apple.Terminal', 'tk-bundle'], ['code.exe', 'tk-val']]],
    ['comments after an address', marks('{"u": "https://x.y//z", // note\n/* block */ "v": 1}'),
      [['u', 'tk-val'], ['https://x.y//z', 'tk-val'], ['// note', 'tk-comment'], ['v', 'tk-val']]],
    ['a commented-out property', marks('{\n// "keys": "a"\n"id": 1}'), [['// "keys": "a"', 'tk-comment'], ['id', 'tk-struct']]],
    ['unquoted keys and single-quoted strings', marks("{keys: 'a', \"id\": 'b'}"), [['id', 'tk-struct']]],
    ['unknown keys inside bindings split like binding keys', inBindings('"x": {"label": "L", "actions": []}'),
      [['x', 'tk-key'], ['label', 'tk-key'], ['L', 'tk-val'], ['actions', 'tk-key']]],
    ['an enum under context', marks('{"context": ["selection"]}'), [['context', 'tk-param'], ['selection', 'tk-enum']]],
  ])('%s', (_, got, expected) => {
    expect(got).toEqual(expected);
  });

  test('only the visible ranges are marked, in order, as mark decorations', () => {
    const doc = '{\n"keys": "a",\n"id": "x",\n"name": "y"\n}';
    const state = EditorState.create({ doc, extensions: [json5()] });
    ensureSyntaxTree(state, doc.length, 5000);
    const second = state.doc.line(3);
    const set = buildKeyTokenDecorations({ state, visibleRanges: [{ from: second.from, to: second.to }] });
    const seen = [];
    set.between(0, doc.length, (from, to, d) => seen.push([doc.slice(from, to), d.spec.class]));
    expect(seen).toEqual([['id', 'tk-struct'], ['x', 'tk-val']]);
  });
});
