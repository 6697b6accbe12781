// The developer-mode gesture: five clicks, each within `windowMs` of the one before, call `onFire`.
export function createClickGesture(onFire, { count = 5, windowMs = 1000 } = {}) {
  let clicks = 0;
  let reset = null;
  const cancel = () => {
    if (reset !== null) clearTimeout(reset);
    reset = null;
  };
  return {
    click() {
      clicks += 1;
      cancel();
      reset = setTimeout(() => {
        clicks = 0;
        reset = null;
      }, windowMs);
      if (clicks >= count) {
        clicks = 0;
        onFire();
      }
    },
    stop: cancel,
  };
}
