// Colouring of the keymap's own words in the editor: key syntax split into modifiers, keys,
// repeats and separators, and action, parameter, structural, enumeration, reference and bundle
// words marked by the role of their field. Membership in a word set decides a colour and nothing
// else: the colouring never rejects or changes text.
//
// The modifier and key words are those the engine accepts (its built-in modifiers with their
// sided forms, its named keys) plus the few extra words of the colouring ("dv", "fn", "return",
// "escape", "capslock"), so every key the engine takes is coloured as a key.
import { RangeSetBuilder } from '@codemirror/state';
import { Decoration, ViewPlugin } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import { ACTION_TAGS } from '../keymap/model.js';
import { BINDING_TYPES, DIRECTIVE_NAMES } from '../generated/vocabulary.js';

const SIDED = ['ctrl', 'shift', 'alt', 'super', 'cmd', 'win', 'meta', 'opt'];
export const KEY_MODIFIER_NAMES = new Set([
  'dv', 'caps', 'shift', 'cmd', 'opt', 'ctrl', 'alt', 'fn',
  ...SIDED.flatMap((m) => [m, `${m}_left`, `${m}_right`]),
]);

// The action kinds of the page model and the binding types that name a timing or a trigger.
export const KEYMAP_ACTION_NAMES = new Set([
  ...ACTION_TAGS,
  ...BINDING_TYPES.filter((t) => t !== 'action' && !DIRECTIVE_NAMES.includes(t)),
]);
export const KEYMAP_ENUM_VALUES = new Set([
  'base', 'manual', 'auto_app', 'continue', 'block', 'pass_to_os', 'down', 'up', 'hold', 'double_tap', 'pass', 'selection',
]);
export const KEYMAP_PARAM_KEYS = new Set([
  'action', 'keys', 'when', 'apps', 'slot', 'text', 'command', 'template', 'context', 'confirm', 'type', 'tap', 'hold',
  'short', 'long', 'timeout_ms', 'threshold_ms', 'target', 'trigger', 'bundle_ids',
]);
export const KEYMAP_STRUCT_KEYS = new Set([
  '$schema', 'version', 'custom_modifiers', 'vars', 'layers', 'id', 'name', 'activation', 'on_miss',
  'propagate_modifiers', 'bindings', 'enabled', 'key_sequence_timeout_ms',
]);
export const ENUM_BEARING_KEYS = new Set(['type', 'on_miss', 'trigger']);
const KEY_TEXT_FIELDS = new Set(['keys', 'tap', 'hold', 'short', 'long']);

// Named keys (a single letter, digit or punctuation character counts too, and "f" with digits).
export const KEY_WORDS = new Set([
  'left', 'right', 'up', 'down', 'backspace', 'delete', 'enter', 'return', 'tab', 'esc', 'escape', 'space', 'pageup',
  'pagedown', 'home', 'end', 'capslock', 'caps', 'minus', 'backslash', 'backtick',
  'kp_enter', 'kp_plus', 'kp_minus', 'kp_multiply', 'kp_divide', 'kp_decimal', 'kp_equal', 'kp_clear',
  ...Array.from({ length: 10 }, (_, i) => `kp_${i}`),
]);
const SINGLE_KEY = /^[a-z0-9[\]/,.;'`\\=]$/;
const WORD_END = /^(?:$|[-*"\s])/;

const leadingWord = (text) => /^[a-z][a-z0-9_]*/.exec(text)?.[0];

export function isKeySyntax(text) {
  const word = leadingWord(text);
  if (word !== undefined) {
    const rest = text.slice(word.length);
    if (KEY_MODIFIER_NAMES.has(word) && rest.startsWith('-')) return true;
    if ((KEY_WORDS.has(word) || /^f\d+$/.test(word)) && WORD_END.test(rest)) return true;
  }
  return text.length > 0 && SINGLE_KEY.test(text[0]) && WORD_END.test(text.slice(1));
}

// Marks {from, to, cls} that split a key-syntax text starting at `start` in the document.
export function tokenizeKeySyntax(text, start) {
  const hasHyphen = text.includes('-');
  const marks = [];
  const mark = (from, to, cls) => marks.push({ from: start + from, to: start + to, cls });
  let i = 0;
  while (i < text.length) {
    const rest = text.slice(i);
    const repeat = /^\*\d+/.exec(rest);
    const run = /^[a-z][a-z0-9_]*/.exec(rest);
    if (text[i] === ' ') {
      mark(i, i + 1, 'tk-sep');
      i += 1;
    } else if (repeat) {
      mark(i, i + repeat[0].length, 'tk-repeat');
      i += repeat[0].length;
    } else if (text[i] === '-') {
      mark(i, i + 1, 'tk-sep');
      i += 1;
    } else if (run) {
      mark(i, i + run[0].length, hasHyphen && KEY_MODIFIER_NAMES.has(run[0]) ? 'tk-mod' : 'tk-key');
      i += run[0].length;
    } else {
      mark(i, i + 1, 'tk-key');
      i += 1;
    }
  }
  return marks;
}

const BUNDLE_ID = /^(?:com|org|co|io|net|dev)\.[A-Za-z0-9._-]+$/;

// The "//" comments of a line: the first "//" outside a double-quoted string.
function lineComment(text) {
  let inString = false;
  for (let i = 0; i < text.length - 1; i++) {
    if (text[i] === '"' && (i === 0 || text[i - 1] !== '\\')) inString = !inString;
    else if (!inString && text[i] === '/' && text[i + 1] === '/') return i;
  }
  return -1;
}

function propertyName(state, property) {
  const name = property.getChild('PropertyName');
  return name ? state.doc.sliceString(name.from, name.to) : null;
}

// Whether a property named `name` holds the node (its own property included).
function enclosedBy(state, node, name) {
  for (let p = node.parent; p; p = p.parent) {
    if (p.name !== 'Property') continue;
    const text = propertyName(state, p);
    if (text && text.length >= 2 && /^["']/.test(text) && text.slice(1, -1) === name) return true;
  }
  return false;
}

function nameMark(state, node, name) {
  if (name === '$ref') return 'tk-ref';
  if (KEYMAP_STRUCT_KEYS.has(name)) return 'tk-struct';
  if (KEYMAP_PARAM_KEYS.has(name)) return 'tk-param';
  if (enclosedBy(state, node, 'custom_modifiers')) return 'tk-key';
  if (enclosedBy(state, node, 'bindings')) return 'split';
  return 'tk-val';
}

function valueMark(state, node, value) {
  if (value === '$ref' || value.startsWith('/vars/')) return 'tk-ref';
  if (enclosedBy(state, node, 'custom_modifiers')) return 'tk-mod';
  const parent = node.parent?.name === 'Property' ? propertyName(state, node.parent) : null;
  const key = parent?.startsWith('"') && parent.length >= 2 ? parent.slice(1, -1) : parent;
  if ((ENUM_BEARING_KEYS.has(key) || enclosedBy(state, node, 'context')) && KEYMAP_ENUM_VALUES.has(value)) return 'tk-enum';
  if ((key === 'action' || key === 'type') && KEYMAP_ACTION_NAMES.has(value)) return 'tk-action';
  if (BUNDLE_ID.test(value)) return 'tk-bundle';
  if (isKeySyntax(value) && (enclosedBy(state, node, 'bindings') || KEY_TEXT_FIELDS.has(key))) return 'split';
  return 'tk-val';
}

// The marks of the given document ranges, sorted by start and then by end.
export function keyTokenMarks(state, ranges) {
  const doc = state.doc;
  const marks = [];
  const comments = [];
  for (const { from, to } of ranges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      const at = lineComment(line.text);
      if (at >= 0) {
        comments.push([line.from + at, line.to]);
        marks.push({ from: line.from + at, to: line.to, cls: 'tk-comment' });
      }
      pos = line.to + 1;
    }
  }
  const inComment = (pos) => comments.some(([a, b]) => pos >= a && pos < b);
  const tree = syntaxTree(state);
  for (const { from, to } of ranges) {
    tree.iterate({
      from,
      to,
      enter(ref) {
        if (inComment(ref.from)) return false;
        if (ref.name !== 'PropertyName' && ref.name !== 'String') return undefined;
        const text = doc.sliceString(ref.from, ref.to);
        if (text.length < 2 || text[0] !== '"') return undefined;
        const inner = text.slice(1, -1);
        const node = ref.node;
        if (ref.name === 'String' && doc.sliceString(ref.to, ref.to + 5).trimStart().startsWith(':')) return undefined;
        const cls = ref.name === 'PropertyName' ? nameMark(state, node, inner) : valueMark(state, node, inner);
        if (cls === 'split') marks.push(...tokenizeKeySyntax(inner, ref.from + 1));
        else marks.push({ from: ref.from + 1, to: ref.to - 1, cls });
        return undefined;
      },
    });
  }
  // A node that reaches into two visible ranges is met twice.
  const seen = new Set();
  return marks
    .filter((m) => m.to > m.from && !seen.has(`${m.from}:${m.to}:${m.cls}`) && seen.add(`${m.from}:${m.to}:${m.cls}`))
    .sort((a, b) => a.from - b.from || a.to - b.to);
}

const decorations = new Map();
const decoration = (cls) => {
  if (!decorations.has(cls)) decorations.set(cls, Decoration.mark({ class: cls }));
  return decorations.get(cls);
};

export function buildKeyTokenDecorations(view) {
  const builder = new RangeSetBuilder();
  for (const m of keyTokenMarks(view.state, view.visibleRanges)) builder.add(m.from, m.to, decoration(m.cls));
  return builder.finish();
}

export const keyTokenPlugin = ViewPlugin.fromClass(
  class {
    constructor(view) {
      this.decorations = buildKeyTokenDecorations(view);
    }

    update(update) {
      if (update.docChanged || update.viewportChanged || syntaxTree(update.startState) !== syntaxTree(update.state))
        this.decorations = buildKeyTokenDecorations(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
