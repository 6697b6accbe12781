// The UI host injects this global into every window of its own before the page runs.
export const hostGlobal = () => globalThis.window?.__dravel_host__;
export const inShell = () => hostGlobal() !== undefined && hostGlobal() !== null;
