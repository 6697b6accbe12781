// The sample menus the heads-up display shows in a plain browser, laid out with fixed column and
// row counts (nothing is measured).
import { chunkColumns, splitOverflow } from './geometry.js';

const key = (segment, label, is_prefix = false) => ({ segment, label, is_prefix });
const LABELS = ['Open terminal', 'Copy to slot 1', 'Paste plain text', 'Next layer', 'Bind window 2', 'Toggle Caps Lock'];
const MANY = [...'abcdefghijklmnopqrstuvwxyz0123456789'].map((c, i) => key(`cmd-${c}`, LABELS[i % LABELS.length]));

const CASES = [
  { title: '1 · few short keys', trail: ['dv-f'], candidates: [...'abcde'].map((c, i) => key(c, LABELS[i])), columns: 8, rows: 8 },
  { title: '2 · many candidates', trail: ['dv-g'], candidates: MANY, columns: 3, rows: 8 },
  {
    title: '3 · long shortcuts',
    trail: ['dv-r'],
    candidates: [
      key('ctrl-alt-shift-cmd-opt-k', 'Reload keymap'),
      key('ctrl-alt-shift-super-meta-win-j', 'Send the long chord'),
      key('shift_left-ctrl_right-alt-cmd-opt-f13', 'Restart the helper'),
    ],
    columns: 8,
    rows: 8,
  },
  {
    title: '4 · long action names in one column',
    trail: ['dv-k'],
    candidates: [
      key('a', 'Paste the contents of clipboard slot 3 as plain text into the focused field'),
      key('b', 'Bring back the window bound to slot 2, or start the program when it is closed'),
      key('c', 'Run the shell command that archives the current project folder'),
    ],
    columns: 8,
    rows: 8,
  },
  {
    title: '5 · mixed extremes with a prefix',
    trail: ['dv-m', 'x'],
    candidates: [key('q', null), key('ctrl-alt-shift-cmd-w', 'A label that is long enough to wrap in two columns'), key('g', null, true), key('1', 'One')],
    columns: 8,
    rows: 8,
  },
  { title: '6 · all prefixes', trail: ['dv-p'], candidates: ['dv-g', 'dv-d', 'dv-w', 'dv-b', 'dv-s'].map((s) => key(s, null, true)), columns: 8, rows: 8 },
];

// Menu items: the candidates that fit, then one overflow item when some do not.
export function menuItems(candidates, fit) {
  if (!fit) return candidates;
  const items = candidates.slice(0, fit.visibleCount);
  if (fit.hiddenCount > 0) items.push({ overflowCount: fit.hiddenCount });
  return items;
}

export const GALLERY = CASES.map(({ title, trail, candidates, columns, rows }) => {
  const fit = splitOverflow(candidates.length, columns, rows);
  return { title, trail, columns: chunkColumns(menuItems(candidates, fit), fit.rowsPerCol) };
});
