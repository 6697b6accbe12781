// Layout of the toast window: the pill plus a transparent margin, centred in the container
// rectangle with its top at a quarter of the free height, on the monitor it overlaps most.
import { OsKind } from '../util/detectOs.js';

export const TOAST_MARGIN = 20;
const FALLBACK_REFERENCE = { x: 0, y: 0, width: 800, height: 600 };

export class ToastPoint {
  constructor(x, y) {
    this.x = x;
    this.y = y;
  }
}

export class ToastSize {
  constructor(width, height) {
    this.width = width;
    this.height = height;
  }
}

export class ToastRect {
  constructor({ x, y, width, height }) {
    this.origin = new ToastPoint(x, y);
    this.size = new ToastSize(width, height);
  }

  get right() {
    return this.origin.x + this.size.width;
  }

  get bottom() {
    return this.origin.y + this.size.height;
  }

  centerTopAlignWith(other) {
    this.origin.x = other.origin.x + (other.size.width - this.size.width) / 2;
    this.origin.y = other.origin.y + (other.size.height - this.size.height) * 0.25;
    return this;
  }

  isContains(other) {
    return (
      this.origin.x <= other.origin.x &&
      this.origin.y <= other.origin.y &&
      this.right >= other.right &&
      this.bottom >= other.bottom
    );
  }

  intersectionAreaWith(other) {
    const w = Math.min(this.right, other.right) - Math.max(this.origin.x, other.origin.x);
    const h = Math.min(this.bottom, other.bottom) - Math.max(this.origin.y, other.origin.y);
    return w < 0 || h < 0 ? 0 : w * h;
  }
}

const validScale = (factor) => (typeof factor === 'number' && factor > 0 ? factor : 1);

function referenceRect(containerRect, monitor, os) {
  const a = os === OsKind.mac ? 1 : validScale(monitor?.scaleFactor);
  if (containerRect?.origin && containerRect?.size) {
    const { x, y } = containerRect.origin;
    const { width, height } = containerRect.size;
    return new ToastRect({ x: x / a, y: y / a, width: width / a, height: height / a });
  }
  if (!monitor) return new ToastRect(FALLBACK_REFERENCE);
  return new ToastRect({ x: 0, y: 0, width: monitor.size.width / a, height: monitor.size.height / a });
}

// The monitor with the largest overlap; the sort is stable, so the system's order breaks ties
// and a rectangle that overlaps none goes to the first listed.
export function chooseMonitor(monitors, rect) {
  return monitors
    .map((m) => {
      const s = validScale(m.scaleFactor);
      const area = new ToastRect({
        x: m.position.x / s,
        y: m.position.y / s,
        width: m.size.width / s,
        height: m.size.height / s,
      });
      return { area, score: area.intersectionAreaWith(rect) };
    })
    .sort((l, r) => r.score - l.score)[0];
}

// `ops` carries the window: the shell operations, the page's render of the pill and its timer.
// A shell failure propagates, so the caller never shows a window that was not laid out.
export async function layoutToast(data, ops) {
  const toast = data ?? ops.activationData() ?? {};
  const monitor = await ops.currentMonitor();
  ops.log('mainScreen ->', monitor, monitor?.scaleFactor);
  const reference = referenceRect(toast.container_rect, monitor, ops.os);

  const pill = await ops.renderMessage(toast.message ?? '');
  const pillWidth = Math.ceil(pill?.width ?? 0);
  const pillHeight = Math.ceil(pill?.height ?? 0);
  ops.log('pillWidth, pillHeight ->', pillWidth, pillHeight);
  if (!pillWidth || !pillHeight) {
    ops.startHideTimer(toast.duration);
    return;
  }

  const s = validScale(await ops.scaleFactor());
  ops.log('winScaleFactor ->', s);
  const outer = await ops.outerPosition();
  let position = { x: outer.x / s, y: outer.y / s };
  const size = { width: pillWidth + 2 * TOAST_MARGIN, height: pillHeight + 2 * TOAST_MARGIN };
  const message = new ToastRect({ ...position, ...size }).centerTopAlignWith(reference);
  ops.log('messageRect ->', message);

  const chosen = chooseMonitor(await ops.availableMonitors(), message);
  if (chosen) {
    if (!chosen.area.isContains(message)) {
      ops.log('messageRect is not in activeScreenRect');
      message.centerTopAlignWith(chosen.area);
    }
    position = { x: message.origin.x, y: message.origin.y };
  }
  ops.log('logicalSize 2 ->', position, size);
  await ops.setSize(size);
  await ops.setPosition(position);
  ops.setReady();
  ops.startHideTimer(toast.duration);
}

// One timer shared by every toast: a new duration replaces a pending hide; a duration of 0 or
// none leaves an earlier toast's hide running.
export function makeHideTimer(hide, timers = globalThis) {
  let pending = null;
  return (duration) => {
    if (typeof duration !== 'number' || duration === 0) return;
    if (pending !== null) timers.clearTimeout(pending);
    pending = timers.setTimeout(() => {
      pending = null;
      Promise.resolve()
        .then(hide)
        .catch(() => {});
    }, duration);
  };
}
