import { hostGlobal } from './host.js';
import { invoke } from './core.js';
import { listen } from './event.js';

function current() {
  const label = hostGlobal()?.label;
  return {
    label,
    listen: (event, handler) => listen(event, handler),
    setTitle: (title) => {
      globalThis.document.title = title;
      return Promise.resolve();
    },
    show: () => invoke('show_window_no_activate', { label }),
    hide: () => invoke('hide_window_no_activate', { label }),
  };
}

export const getCurrent = current;
export const getCurrentWindow = current;
