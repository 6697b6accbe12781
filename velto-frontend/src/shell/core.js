import { hostGlobal } from './host.js';

// A command of the UI host by name, with its argument record.
export function invoke(cmd, args = {}) {
  const host = hostGlobal();
  if (!host) return Promise.reject(new Error('not inside the program'));
  return host.invoke(cmd, args);
}
