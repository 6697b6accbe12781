// Measuring the rendered pill of the heads-up display, for the pure fit of geometry.js.
import { HUD_COLUMN_GAP, HUD_MARGIN, HUD_MAX_ROWS, HUD_ROW_GAP, columnsThatFit, rowsPerColumn, splitOverflow } from './geometry.js';

// Runs `measure` with the pill at its natural width, then puts its own inline values back,
// whatever happens.
export function measureNatural(pill, measure) {
  const s = pill.style;
  const saved = [s.width, s.maxWidth, s.flexShrink];
  s.width = 'max-content';
  s.maxWidth = 'none';
  s.flexShrink = '0';
  try {
    return measure();
  } finally {
    [s.width, s.maxWidth, s.flexShrink] = saved;
  }
}

// The tallest row of all columns; a row is a key cell and its action cell, side by side.
export function measureRowHeight(columns) {
  let tallest = 0;
  for (const column of columns) {
    const cells = [...column.children];
    for (let i = 0; i < cells.length; i += 2) {
      const row = Math.max(...cells.slice(i, i + 2).map((c) => c.getBoundingClientRect().height));
      tallest = Math.max(tallest, Math.ceil(row));
    }
  }
  return tallest;
}

// How many candidates the menu shows, in how many rows per column, for the room the screen
// leaves (`availableWidth` and `availableHeight` already have the window's margin taken off).
// None when there is no menu to fit.
export function fitMenu(pill, availableWidth, availableHeight, candidateCount) {
  const menu = pill.querySelector('.hud__menu');
  const columns = [...pill.querySelectorAll('.hud__col')];
  if (!menu || columns.length === 0 || !pill.querySelector('.hud__seg') || candidateCount === 0) return null;
  return measureNatural(pill, () => {
    const p = pill.getBoundingClientRect();
    const m = menu.getBoundingClientRect();
    const first = columns[0].getBoundingClientRect();
    const horizontalChrome = p.width - m.width;
    const verticalChrome = first.top - p.top + (p.bottom - m.bottom);
    const widthForColumns = availableWidth - 2 * HUD_MARGIN - horizontalChrome;
    const heightForRows = availableHeight - 2 * HUD_MARGIN - verticalChrome;
    const rows = rowsPerColumn(heightForRows, measureRowHeight(columns), HUD_ROW_GAP, HUD_MAX_ROWS);
    const widths = columns.map((c) => Math.ceil(c.getBoundingClientRect().width));
    return splitOverflow(candidateCount, columnsThatFit(widths, HUD_COLUMN_GAP, widthForColumns), rows);
  });
}
