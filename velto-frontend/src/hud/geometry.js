// Placement and overflow arithmetic of the heads-up display. Plain numbers in logical pixels;
// rectangles are {x, y, width, height}, sizes {w, h}. Nothing here touches a page or a window.

export const HUD_MARGIN = 30;
export const HUD_MAX_ROWS = 8;
export const HUD_COLUMN_GAP = 18;
export const HUD_ROW_GAP = 1;
export const HUD_ANCHOR_RATIO = 0.72;

// Math.round rounds halves towards +infinity, which is what the placement wants.
const round = (v) => Math.round(v);
// The lower bound wins when the bounds cross (a window larger than its room).
const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));

export function fitsWithMargin(rect, size, margin) {
  return size.w <= rect.width - 2 * margin && size.h <= rect.height - 2 * margin;
}

export function initialPlacement({ container, screen, monitor, size, margin }) {
  const ref = container && fitsWithMargin(container, size, margin) ? container : screen ?? monitor;
  if (!ref) return { x: 0, y: 0 };
  let x = ref.x + (ref.width - size.w) / 2;
  let y = Math.min(ref.y + ref.height * HUD_ANCHOR_RATIO - size.h / 2, ref.y + ref.height - size.h - margin);
  if (screen) {
    x = clamp(x, screen.x, screen.x + screen.width - size.w);
    y = clamp(y, screen.y, screen.y + screen.height - size.h);
  }
  return { x: round(x), y: round(y) };
}

export function anchoredPlacement(point, size, bounds, margin) {
  if (!bounds) return { x: round(point.x), y: round(point.y) };
  return {
    x: round(clamp(point.x, bounds.x + margin, bounds.x + bounds.width - margin - size.w)),
    y: round(clamp(point.y, bounds.y + margin, bounds.y + bounds.height - margin - size.h)),
  };
}

// The top-left corner stays where the sequence first put it; it moves only when the grown
// window would cross the margin of its bounds.
export function placeHud(anchor, input) {
  if (anchor) return { ...anchoredPlacement(anchor, input.size, anchor.bounds, input.margin), anchor };
  const { x, y } = initialPlacement(input);
  return { x, y, anchor: { x, y, bounds: input.screen ?? input.monitor ?? null } };
}

export function extendsMatched(previous, next) {
  return next.length >= previous.length && previous.every((key, i) => next[i] === key);
}

export function growOnly(highWater, size) {
  const w = Math.max(size.w, highWater?.w ?? 0);
  const h = Math.max(size.h, highWater?.h ?? 0);
  const grew = !highWater || w > highWater.w || h > highWater.h;
  return { size: { w, h }, highWater: { w, h }, grew };
}

export function chunkColumns(items, rows) {
  const n = Math.max(1, Math.floor(rows));
  const columns = [];
  for (let i = 0; i < items.length; i += n) columns.push(items.slice(i, i + n));
  return columns;
}

export function rowsPerColumn(available, rowHeight, rowGap, maximum) {
  return Math.max(1, Math.min(Math.floor((available + rowGap) / (rowHeight + rowGap)), maximum));
}

export function columnsThatFit(widths, gap, available) {
  let total = 0;
  let taken = 0;
  for (const [i, width] of widths.entries()) {
    const next = total + (i > 0 ? gap : 0) + width;
    if (i > 0 && next > available) break;
    total = next;
    taken += 1;
  }
  return Math.max(1, taken);
}

export function splitOverflow(total, columns, rows) {
  const capacity = Math.max(1, columns) * Math.max(1, rows);
  if (total <= capacity) return { visibleCount: total, hiddenCount: 0, rowsPerCol: rows };
  const visibleCount = Math.max(1, capacity - 1);
  return { visibleCount, hiddenCount: total - visibleCount, rowsPerCol: rows };
}
