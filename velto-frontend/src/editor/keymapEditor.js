// The keymap editor's code editor: JSON5 with the keymap's colouring, the parse check, and,
// when the schema could be fetched, the schema's completion, check and hover help.
import { EditorState } from '@codemirror/state';
import { EditorView, hoverTooltip, keymap, lineNumbers } from '@codemirror/view';
import { bracketMatching, foldGutter, foldKeymap, indentOnInput } from '@codemirror/language';
import { defaultKeymap, history, historyKeymap, indentWithTab, toggleLineComment } from '@codemirror/commands';
import { autocompletion, completionKeymap, completionStatus, startCompletion } from '@codemirror/autocomplete';
import { linter } from '@codemirror/lint';
import { highlightSelectionMatches, searchKeymap } from '@codemirror/search';
import { json5 } from 'codemirror-json5';
import { keyTokenPlugin } from './keyTokens.js';
import { filterHover, keepFinding, parseDiagnostics, quoteCompletionsDouble, schemaCompletion, schemaDiagnostics, schemaHover } from './schemaHelp.js';

export const EDITOR_FONT_STACK = "'Source Code Pro Variable', 'Fira Mono', 'Fira Code', Menlo, Consolas, Courier, 'Lucida Console', Monaco, monospace";
const CHECK_DELAY_MS = 300;

const grey = (alpha) => `rgba(128, 128, 128, ${alpha})`;
const editorStyle = EditorView.theme(
  {
    '&': { height: '100%', fontSize: '13px', backgroundColor: 'inherit', color: 'inherit' },
    '.cm-content': { fontFamily: EDITOR_FONT_STACK, padding: '8px 0', color: 'inherit', caretColor: 'currentColor' },
    '.cm-gutters': { backgroundColor: 'inherit', color: 'var(--text-mute)', borderRight: `1px solid ${grey(0.2)}` },
    '.cm-lineNumbers .cm-gutterElement': { color: 'var(--text-mute)', paddingRight: '12px' },
    '.cm-foldGutter .cm-gutterElement': { color: 'var(--text-mute)' },
    '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection': { backgroundColor: `${grey(0.2)} !important` },
    '.cm-tooltip': { border: `1px solid ${grey(0.3)}`, borderRadius: '4px', fontSize: '12px', fontFamily: EDITOR_FONT_STACK },
    '.cm-tooltip-hover': { padding: '0.5rem', maxWidth: '500px', overflowWrap: 'anywhere' },
    '.cm-tooltip-hover .cm-tooltip-section, .cm-tooltip-hover p': { padding: 0, margin: 0 },
    '.cm-tooltip-autocomplete': { minWidth: '200px' },
    '.cm-tooltip-autocomplete li, .cm-completionLabel, .cm-completionDetail, .cm-completionMatchedText': { fontFamily: EDITOR_FONT_STACK },
  },
  { dark: true },
);

// Escape opens the completion list when none is open (an open one is closed by the completion keys).
// Either way the next Tab leaves the editor, as CodeMirror's own Escape would allow: the binding
// consumes the key before the editor's escape from tab capture sees it.
const TAB_ESCAPE_MS = 2000;
const openCompletion = (view) => {
  view.setTabFocusMode(TAB_ESCAPE_MS);
  return completionStatus(view.state) === null ? startCompletion(view) : false;
};

export function keymapEditorExtensions({ schema = null, onSave = () => {}, onChange = () => {} } = {}) {
  const withSchema = schema
    ? [
        linter((view) => schemaDiagnostics(schema, view.state).filter(keepFinding), { delay: CHECK_DELAY_MS }),
        hoverTooltip(filterHover(schemaHover(schema)), { hoverTime: CHECK_DELAY_MS }),
      ]
    : [];
  return [
    EditorView.lineWrapping,
    lineNumbers(),
    history(),
    bracketMatching(),
    foldGutter(),
    indentOnInput(),
    highlightSelectionMatches(),
    json5(),
    EditorState.languageData.of(() => [{ commentTokens: { line: '//' } }]),
    linter((view) => parseDiagnostics(view.state), { delay: CHECK_DELAY_MS }),
    keyTokenPlugin,
    autocompletion({ activateOnTyping: true, override: schema ? [quoteCompletionsDouble(schemaCompletion(schema))] : [] }),
    editorStyle,
    keymap.of([
      { key: 'Mod-/', run: toggleLineComment },
      {
        key: 'Mod-s',
        preventDefault: true,
        run: (view) => {
          onSave(view.state.doc.toString());
          return true;
        },
      },
      indentWithTab,
      ...completionKeymap,
      { key: 'Escape', run: openCompletion },
      ...defaultKeymap,
      ...historyKeymap,
      ...foldKeymap,
      ...searchKeymap,
    ]),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) onChange(update.state.doc.toString());
    }),
    ...withSchema,
  ];
}

export function createKeymapEditor(parent, doc, options) {
  return new EditorView({ parent, state: EditorState.create({ doc, extensions: keymapEditorExtensions(options) }) });
}

// Replaces the whole text in one undoable change, keeping the caret where it was when it can.
export function replaceText(view, text) {
  const current = view.state.doc.toString();
  if (text === current) return;
  const caret = Math.min(view.state.selection.main.head, text.length);
  view.dispatch({ changes: { from: 0, to: current.length, insert: text }, selection: { anchor: caret } });
}
