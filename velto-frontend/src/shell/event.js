import { hostGlobal } from './host.js';

let nextId = 0;

// Listens for a window event; the handler gets {event, id, payload}. Resolves with the function
// that stops listening.
export async function listen(event, handler) {
  const host = hostGlobal();
  if (!host) throw new Error('not inside the program');
  const stop = host.listen(event, (payload) => handler({ event, id: nextId++, payload }));
  return typeof stop === 'function' ? stop : () => {};
}
