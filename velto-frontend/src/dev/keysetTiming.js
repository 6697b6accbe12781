// The key-timing diagram: its points, its three strokes, and the run of the moving dot on each.

export const POINTS = Object.freeze({
  A: [20, 45.35898385],
  B: [60, 114.64101615275508],
  C: [140, 114.64101615275508],
  D: [100, 45.35898385],
});

const { A, B, C, D } = POINTS;

export const TIMINGS = Object.freeze({
  KeyDown: { stroke: [A, B], dot: B, duration: 150, ease: (x) => x * x },
  Tap: { stroke: [A, B, D], dot: D, duration: 300, ease: (x) => (x < 0.5 ? 2 * x * x : 1 - (2 - 2 * x) ** 2 / 2) },
  LongPress: { stroke: [A, B, C], dot: C, duration: 500, ease: (x) => (x < 0.3 ? 5.55555556 * x * x : 0.5 + ((x - 0.3) / 0.7) * 0.5) },
});

export const FRAME_MS = 1000 / 60;

export const pauseAfter = (duration) => Math.max(2500, 4 * duration);

export const strokePoints = (stroke) => stroke.map(([x, y]) => `${x},${y}`).join(' ');

// The point at `fraction` of the stroke's length.
export function pointAlong(stroke, fraction) {
  const lengths = stroke.slice(1).map(([x, y], i) => Math.hypot(x - stroke[i][0], y - stroke[i][1]));
  let left = Math.min(1, Math.max(0, fraction)) * lengths.reduce((a, b) => a + b, 0);
  for (let i = 0; i < lengths.length; i++) {
    if (left <= lengths[i] || i === lengths.length - 1) {
      const t = lengths[i] === 0 ? 0 : Math.min(1, left / lengths[i]);
      const [x0, y0] = stroke[i];
      const [x1, y1] = stroke[i + 1];
      return [x0 + (x1 - x0) * t, y0 + (y1 - y0) * t];
    }
    left -= lengths[i];
  }
  return stroke[0];
}

// Runs the dot of `timing` until the returned function stops it; `place` gets each frame's point.
export function animate(timing, place, { frame = (cb) => globalThis.requestAnimationFrame(cb), later = setTimeout } = {}) {
  const { stroke, duration, ease } = TIMINGS[timing] ?? TIMINGS.KeyDown;
  let stopped = false;
  const run = () => {
    let elapsed = 0;
    const step = () => {
      if (stopped) return;
      place(pointAlong(stroke, ease(elapsed / duration)));
      elapsed += FRAME_MS;
      if (elapsed <= duration) frame(step);
      else later(() => !stopped && run(), pauseAfter(duration));
    };
    frame(step);
  };
  run();
  return () => {
    stopped = true;
  };
}
