import { measureNatural } from '../../src/hud/measure.js';
import { describe, expect, test } from 'vitest';
import {
  anchoredPlacement,
  chunkColumns,
  columnsThatFit,
  extendsMatched,
  growOnly,
  initialPlacement,
  placeHud,
  rowsPerColumn,
  splitOverflow,
} from '../../src/hud/geometry.js';

const rect = (x, y, width, height) => ({ x, y, width, height });
const screen = rect(0, 0, 1920, 1080);

describe('first placement of the display', () => {
  test.each([
    // A container with room: centred in it, vertical centre at 72 % of its height.
    ['container fits', { container: rect(100, 100, 1000, 800), screen }, { w: 200, h: 100 }, { x: 500, y: 626 }],
    // Too small for the window plus margins: the screen is the reference.
    ['container too narrow', { container: rect(0, 0, 250, 800), screen }, { w: 200, h: 100 }, { x: 860, y: 728 }],
    ['container too low', { container: rect(0, 0, 1000, 150), screen }, { w: 200, h: 100 }, { x: 860, y: 728 }],
    // Tall window: the bottom edge keeps 30 from the reference's bottom.
    ['bottom margin wins', { screen: rect(0, 0, 1000, 500) }, { w: 100, h: 300 }, { x: 450, y: 170 }],
    ['monitor when no screen', { monitor: rect(1920, 0, 1280, 720) }, { w: 100, h: 50 }, { x: 2510, y: 493 }],
    ['nothing known', {}, { w: 100, h: 50 }, { x: 0, y: 0 }],
    // Halves round upward.
    ['rounding', { screen: rect(0, 0, 101, 1000) }, { w: 100, h: 50 }, { x: 1, y: 695 }],
    // Clamped into the screen without margin; the lower bound wins for an oversize window.
    ['clamp into screen', { container: rect(-500, -500, 1000, 1000), screen }, { w: 200, h: 100 }, { x: 0, y: 170 }],
    ['window larger than screen', { screen: rect(10, 20, 100, 100) }, { w: 300, h: 300 }, { x: 10, y: 20 }],
  ])('%s', (_, refs, size, expected) => {
    expect(initialPlacement({ ...refs, size, margin: 30 })).toEqual(expected);
  });
});

describe('placement anchored to the first one', () => {
  const bounds = rect(0, 0, 1000, 800);
  test.each([
    ['no bounds keeps the point', { x: 5, y: 7 }, { w: 10, h: 10 }, null, { x: 5, y: 7 }],
    ['inside stays', { x: 400, y: 300 }, { w: 200, h: 100 }, bounds, { x: 400, y: 300 }],
    ['pushed left by the right margin', { x: 900, y: 300 }, { w: 200, h: 100 }, bounds, { x: 770, y: 300 }],
    ['pushed up by the bottom margin', { x: 400, y: 750 }, { w: 200, h: 100 }, bounds, { x: 400, y: 670 }],
    ['kept 30 from the top left', { x: 0, y: 10 }, { w: 200, h: 100 }, bounds, { x: 30, y: 30 }],
    ['too large: the lower bound wins', { x: 500, y: 500 }, { w: 2000, h: 2000 }, bounds, { x: 30, y: 30 }],
  ])('%s', (_, point, size, b, expected) => {
    expect(anchoredPlacement(point, size, b, 30)).toEqual(expected);
  });

  test('a sequence keeps its corner while it grows and moves only against its bounds', () => {
    const input = (w, h) => ({ screen: rect(0, 0, 1000, 800), size: { w, h }, margin: 30 });
    const first = placeHud(null, input(200, 100));
    expect(first).toEqual({ x: 400, y: 526, anchor: { x: 400, y: 526, bounds: rect(0, 0, 1000, 800) } });
    const grown = placeHud(first.anchor, input(300, 200));
    expect(grown).toEqual({ x: 400, y: 526, anchor: first.anchor });
    const pushed = placeHud(first.anchor, input(300, 400));
    expect(pushed).toMatchObject({ x: 400, y: 370 });
    // Without a screen the new anchor's bounds are the monitor.
    const monitor = rect(0, 0, 640, 480);
    expect(placeHud(null, { monitor, size: { w: 10, h: 10 }, margin: 30 }).anchor.bounds).toBe(monitor);
  });
});

test('a matched list extends the previous one only by appending', () => {
  expect(extendsMatched([], ['a'])).toBe(true);
  expect(extendsMatched(['a'], ['a', 'b'])).toBe(true);
  expect(extendsMatched(['a', 'b'], ['a', 'b'])).toBe(true);
  expect(extendsMatched(['a', 'b'], ['a'])).toBe(false);
  expect(extendsMatched(['a'], ['c'])).toBe(false);
});

test.each([
  ['first size', null, { w: 100, h: 50 }, { w: 100, h: 50 }, true],
  ['wider', { w: 100, h: 50 }, { w: 120, h: 40 }, { w: 120, h: 50 }, true],
  ['taller', { w: 100, h: 50 }, { w: 90, h: 60 }, { w: 100, h: 60 }, true],
  ['same', { w: 100, h: 50 }, { w: 100, h: 50 }, { w: 100, h: 50 }, false],
  ['smaller never shrinks', { w: 100, h: 50 }, { w: 80, h: 30 }, { w: 100, h: 50 }, false],
])('growOnly: %s', (_, highWater, size, expected, grew) => {
  expect(growOnly(highWater, size)).toEqual({ size: expected, highWater: expected, grew });
});

describe('menu columns', () => {
  test('chunks of at least one item', () => {
    expect(chunkColumns([1, 2, 3, 4, 5], 2)).toEqual([[1, 2], [3, 4], [5]]);
    expect(chunkColumns([1, 2], 0)).toEqual([[1], [2]]);
    expect(chunkColumns([1, 2, 3], 2.9)).toEqual([[1, 2], [3]]);
    expect(chunkColumns([], 8)).toEqual([]);
  });

  test.each([
    // (available + gap) / (row + gap)
    [8 * 18 + 7, 18, 1, 8, 8],
    [100, 18, 1, 8, 5],
    [18, 18, 1, 8, 1],
    [5, 40, 1, 8, 1], // a row taller than the room still gives one row
    [10000, 18, 1, 8, 8],
  ])('rowsPerColumn(%i, %i, %i, %i) = %i', (available, row, gap, max, expected) => {
    expect(rowsPerColumn(available, row, gap, max)).toBe(expected);
  });

  test.each([
    [[100, 100, 100], 18, 336, 3],
    [[100, 100, 100], 18, 335, 2],
    [[100, 100, 100], 18, 218, 2],
    [[500, 10], 18, 100, 1], // a first column wider than the room still counts
    [[100, 10, 500, 10], 18, 300, 2], // stops at the first that does not fit
    [[], 18, 100, 1],
  ])('columnsThatFit(%j, %i, %i) = %i', (widths, gap, available, expected) => {
    expect(columnsThatFit(widths, gap, available)).toBe(expected);
  });

  test.each([
    [36, 3, 8, { visibleCount: 23, hiddenCount: 13, rowsPerCol: 8 }],
    [24, 3, 8, { visibleCount: 24, hiddenCount: 0, rowsPerCol: 8 }],
    [5, 1, 1, { visibleCount: 1, hiddenCount: 4, rowsPerCol: 1 }],
    [3, 0, 0, { visibleCount: 1, hiddenCount: 2, rowsPerCol: 0 }],
    [0, 2, 8, { visibleCount: 0, hiddenCount: 0, rowsPerCol: 8 }],
  ])('splitOverflow(%i, %i, %i)', (total, columns, rows, expected) => {
    expect(splitOverflow(total, columns, rows)).toEqual(expected);
  });
});

describe('measuring at natural width', () => {
  test('the pill gets its own inline values back, also when the measurement throws', () => {
    const pill = { style: { width: '200px', maxWidth: '100%', flexShrink: '' } };
    const seen = measureNatural(pill, () => ({ ...pill.style }));
    expect(seen).toEqual({ width: 'max-content', maxWidth: 'none', flexShrink: '0' });
    expect(() =>
      measureNatural(pill, () => {
        throw new Error('detached');
      }),
    ).toThrow('detached');
    expect(pill.style).toEqual({ width: '200px', maxWidth: '100%', flexShrink: '' });
  });
});
