import { describe, expect, test } from 'vitest';
import { METHODS, PRESETS, parseRequestData } from '../../src/dev/presets.js';
import { envDump, settingsDump } from '../../src/dev/envDump.js';
import { POINTS, TIMINGS, animate, pauseAfter, pointAlong } from '../../src/dev/keysetTiming.js';

describe('request console', () => {
  test('17 presets sorted by path, then method', () => {
    expect(PRESETS).toHaveLength(17);
    expect(PRESETS[0]).toEqual({ method: 'GET', path: '/vlb/environment' });
    expect(PRESETS.at(-1)).toEqual({ method: 'PUT', path: '/vle/utils/show-toast' });
    const keys = PRESETS.map((p) => `${p.path} ${p.method}`);
    expect(keys).toEqual([...keys].sort());
    expect(new Set(keys).size).toBe(17);
    expect(METHODS).toEqual(['GET', 'PUT', 'POST', 'DELETE']);
  });

  test.each([
    ['', { ok: true, data: {} }],
    ['{"a": [1, 2]}', { ok: true, data: { a: [1, 2] } }],
    ['3', { ok: true, data: 3 }],
    ['{a: 1}', { ok: false }],
    ['{"a": 1', { ok: false }],
  ])('editor text %j gives %j', (text, parsed) => {
    expect(parseRequestData(text)).toEqual(parsed);
  });
});

describe('env dump', () => {
  test('the UI host\'s port and token are left out, of a copy', () => {
    const vlb = { locale: 'en-US', log_dir: '/logs', socket_port: 3000, socket_token: 'secret' };
    const text = envDump(vlb, { host_app_version: '3.1.1.0' });
    expect(text).toBe(
      `velto backend's env:\n${JSON.stringify({ locale: 'en-US', log_dir: '/logs' }, null, 2)}\n\nvelto-engine's env:\n${JSON.stringify({ host_app_version: '3.1.1.0' }, null, 2)}`,
    );
    expect(text).not.toMatch(/socket_|secret|3000/);
    expect(vlb.socket_token).toBe('secret');
    expect(envDump(null, null)).toBe("velto backend's env:\nnull\n\nvelto-engine's env:\nnull");
  });

  test('lists of more than 10 entries stay on one line as a JSON text', () => {
    const eleven = Array.from({ length: 11 }, (_, i) => i);
    const ten = eleven.slice(0, 10);
    const text = settingsDump({ hotkey: { long: eleven, short: ten, nested: [{ ids: eleven }] } });
    const parsed = JSON.parse(text.replace(/^userSettings: /, ''));
    expect(parsed.hotkey.long).toBe(JSON.stringify(eleven));
    expect(parsed.hotkey.short).toEqual(ten);
    expect(parsed.hotkey.nested[0].ids).toBe(JSON.stringify(eleven));
    expect(text).toContain('\n    "hotkey": {');
  });
});

describe('key-timing diagram', () => {
  test.each([
    ['KeyDown', 150, [[0, 0], [0.5, 0.25], [1, 1]]],
    ['Tap', 300, [[0, 0], [0.25, 0.125], [0.5, 0.5], [0.75, 0.875], [1, 1]]],
    ['LongPress', 500, [[0, 0], [0.3, 0.5], [0.65, 0.75], [1, 1]]],
  ])('%s runs %i ms with its easing', (name, duration, samples) => {
    const { ease } = TIMINGS[name];
    expect(TIMINGS[name].duration).toBe(duration);
    for (const [x, y] of samples) expect(ease(x)).toBeCloseTo(y, 6);
    expect(ease(0.3 - 1e-9)).toBeCloseTo(ease(0.3 + 1e-9), 6);
  });

  test.each([[150, 2500], [300, 2500], [500, 2500], [700, 2800]])('the pause after a %i ms run is %i ms', (d, p) => {
    expect(pauseAfter(d)).toBe(p);
  });

  test('points along a stroke of two segments', () => {
    const { A, B, D } = POINTS;
    const stroke = [A, B, D];
    expect(pointAlong(stroke, 0)).toEqual(A);
    expect(pointAlong(stroke, 0.5)).toEqual(B);
    const [x, y] = pointAlong(stroke, 0.75);
    expect(x).toBeCloseTo(80, 6);
    expect(y).toBeCloseTo((B[1] + D[1]) / 2, 6);
    expect(pointAlong(stroke, 1)[0]).toBeCloseTo(D[0], 6);
  });

  test('a run places the dot once a frame until its duration, pauses, repeats; stopping ends it', () => {
    const frames = [];
    const pauses = [];
    const placed = [];
    const stop = animate('Tap', (p) => placed.push(p), { frame: (cb) => frames.push(cb), later: (cb, ms) => pauses.push([cb, ms]) });
    while (frames.length) frames.shift()();
    expect(placed).toHaveLength(19); // 0, 1000/60, ... up to 300 ms
    expect(placed[0]).toEqual(POINTS.A);
    expect(pauses.map(([, ms]) => ms)).toEqual([2500]);
    pauses.shift()[0]();
    frames.shift()();
    expect(placed).toHaveLength(20);
    stop();
    while (frames.length) frames.shift()();
    expect(placed).toHaveLength(20);
    expect(pauses).toEqual([]);
  });
});
