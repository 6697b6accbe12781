// The UI host injects this global into every window of its own before the page runs.
export const hostGlobal = () => globalThis.window?.__dravel_host__;
export const inShell = () => hostGlobal() !== undefined && hostGlobal() !== null;
// Tells the UI host that the page listens for its window's events: the host holds them until then.
export const sayReady = () =>
  Promise.resolve(hostGlobal()?.ready?.()).catch((e) => console.error('[shell] ready failed:', e));
