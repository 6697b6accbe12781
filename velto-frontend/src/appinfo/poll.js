// Asks again only once the previous answer is in: an engine that stalls has one request from this
// window outstanding, not one more every tick. Returns the function that stops the polling.
export function pollAfterEachAnswer(fetchOnce, everyMs, { setTimer = setTimeout, clearTimer = clearTimeout } = {}) {
  let stopped = false;
  let timer = null;
  const schedule = () => {
    if (!stopped) timer = setTimer(run, everyMs);
  };
  async function run() {
    timer = null;
    try {
      await fetchOnce();
    } catch {
      // The caller's fetch handles its own failures; a stray one must not end the polling.
    }
    schedule();
  }
  schedule();
  return () => {
    stopped = true;
    if (timer !== null) clearTimer(timer);
    timer = null;
  };
}

// A value of the foreground snapshot as its row shows it.
export const shownValue = (value) => (value === undefined || value === null || value === '' ? '—' : String(value));
