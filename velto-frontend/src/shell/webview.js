import { hostGlobal } from './host.js';
import { listen } from './event.js';

function current() {
  return { label: hostGlobal()?.label, listen: (event, handler) => listen(event, handler) };
}

export const getCurrent = current;
export const getCurrentWebview = current;
