import { describe, expect, test, vi } from 'vitest';
import { ToastRect, chooseMonitor, layoutToast, makeHideTimer } from '../../src/toast/layout.js';

// The engine's rectangles: origin and size, in its screen pixels.
const engineRect = (x, y, width, height) => ({ origin: { x, y }, size: { width, height } });
const monitor = (x, y, width, height, scaleFactor = 1) => ({ position: { x, y }, size: { width, height }, scaleFactor });

// A window on a fake desktop: records what the layout does to it.
function fakeWindow({ current = monitor(0, 0, 1920, 1080), monitors = [current], pill = { width: 160, height: 40 }, scale = 1, outer = { x: 0, y: 0 }, os = 'win', activation = null } = {}) {
  const calls = [];
  const ops = {
    os,
    log: () => {},
    activationData: () => activation,
    currentMonitor: async () => current,
    renderMessage: async (message) => (calls.push(['message', message]), pill),
    scaleFactor: async () => scale,
    outerPosition: async () => outer,
    availableMonitors: async () => monitors,
    setSize: async (size) => calls.push(['size', size]),
    setPosition: async (p) => calls.push(['position', p]),
    setReady: () => calls.push(['ready']),
    startHideTimer: (d) => calls.push(['timer', d]),
  };
  return { ops, calls };
}

describe('toast layout', () => {
  test('a 160×40 pill in a 1000×800 container makes a 200×80 window at (400, 180)', async () => {
    const { ops, calls } = fakeWindow();
    await layoutToast({ message: 'Slot 1 saved', container_rect: engineRect(0, 0, 1000, 800), duration: 1500 }, ops);
    expect(calls).toEqual([
      ['message', 'Slot 1 saved'],
      ['size', { width: 200, height: 80 }],
      ['position', { x: 400, y: 180 }],
      ['ready'],
      ['timer', 1500],
    ]);
  });

  test.each([
    // No container: the monitor's size at (0, 0), divided by its scale (not on a Mac).
    ['monitor at the origin', { current: monitor(1920, 0, 2000, 1000, 2), monitors: [monitor(0, 0, 2000, 1000, 2)] }, undefined, { x: 400, y: 105 }],
    ['mac keeps engine pixels', { os: 'mac', current: monitor(0, 0, 2000, 1200, 2), monitors: [monitor(0, 0, 2000, 1200, 2)] }, engineRect(0, 0, 1000, 800), { x: 400, y: 180 }],
    ['scaled container', { current: monitor(0, 0, 4000, 2000, 2), monitors: [monitor(0, 0, 4000, 2000, 2)] }, engineRect(0, 0, 2000, 1600), { x: 400, y: 180 }],
    // No monitor at all: 800×600 at (0, 0).
    ['fallback reference', { current: null, monitors: [monitor(0, 0, 1920, 1080)] }, undefined, { x: 300, y: 130 }],
    // Overlaps the second monitor more and does not fit in it: centred in that monitor.
    ['moved onto the monitor of largest overlap', { monitors: [monitor(0, 0, 1000, 800), monitor(1000, 0, 1000, 800)] }, engineRect(520, 0, 1000, 800), { x: 1400, y: 180 }],
    // Inside one monitor: kept as placed.
    ['inside a monitor stays', { monitors: [monitor(0, 0, 1000, 800), monitor(1000, 0, 1000, 800)] }, engineRect(1000, 0, 600, 400), { x: 1200, y: 80 }],
    // Overlaps none: the first listed takes it.
    ['off every monitor', { monitors: [monitor(0, 0, 1000, 800), monitor(1000, 0, 1000, 800)] }, engineRect(5000, 0, 400, 400), { x: 400, y: 180 }],
    // No monitor listed: the window keeps its own position.
    ['no monitors listed', { monitors: [], outer: { x: 60, y: 40 }, scale: 2 }, engineRect(0, 0, 400, 400), { x: 30, y: 20 }],
  ])('%s', async (_, setup, container_rect, position) => {
    const { ops, calls } = fakeWindow(setup);
    await layoutToast({ message: 'm', container_rect, duration: 0 }, ops);
    expect(calls.find(([k]) => k === 'position')[1]).toEqual(position);
  });

  test('without data it reads the activation data; an empty pill neither sizes nor moves', async () => {
    const { ops, calls } = fakeWindow({ activation: { message: 'from init', duration: 700 }, pill: { width: 0, height: 40 } });
    await layoutToast(undefined, ops);
    expect(calls).toEqual([['message', 'from init'], ['timer', 700]]);
  });

  test('a failing shell operation ends the layout before the window is touched', async () => {
    const { ops, calls } = fakeWindow();
    ops.availableMonitors = async () => {
      throw new Error('gone');
    };
    await expect(layoutToast({ message: 'x', duration: 100 }, ops)).rejects.toThrow('gone');
    expect(calls.map(([k]) => k)).toEqual(['message']);
  });
});

describe('toast rectangles', () => {
  const r = (x, y, width, height) => new ToastRect({ x, y, width, height });
  test('containment counts edges as inside; touching rectangles overlap by 0', () => {
    expect(r(0, 0, 10, 10).isContains(r(0, 0, 10, 10))).toBe(true);
    expect(r(0, 0, 10, 10).isContains(r(1, 1, 10, 2))).toBe(false);
    expect(r(0, 0, 10, 10).intersectionAreaWith(r(10, 0, 5, 5))).toBe(0);
    expect(r(0, 0, 10, 10).intersectionAreaWith(r(5, 5, 10, 10))).toBe(25);
    expect(r(0, 0, 10, 10).intersectionAreaWith(r(20, 20, 1, 1))).toBe(0);
  });

  test('equal overlaps keep the system order', () => {
    const monitors = [monitor(0, 0, 100, 100), monitor(100, 0, 100, 100)];
    expect(chooseMonitor(monitors, r(50, 0, 100, 10)).area.origin.x).toBe(0);
    expect(chooseMonitor([], r(0, 0, 1, 1))).toBeUndefined();
  });
});

test('one hide timer: a new duration replaces it, 0 or none leaves it running', () => {
  vi.useFakeTimers();
  try {
    const hide = vi.fn();
    const start = makeHideTimer(hide);
    start(1000);
    vi.advanceTimersByTime(200);
    start(3000); // the second toast's duration decides
    vi.advanceTimersByTime(1000);
    expect(hide).not.toHaveBeenCalled();
    start(0);
    start(undefined);
    vi.advanceTimersByTime(2000);
    return Promise.resolve().then(() => expect(hide).toHaveBeenCalledTimes(1));
  } finally {
    vi.useRealTimers();
  }
});
