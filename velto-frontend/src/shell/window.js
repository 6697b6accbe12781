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
    // Dialog windows: the frame turns off the title bar's close and minimise, fits its height
    // and closes itself.
    setClosable: (closable) => invoke('set_window_closable', { label, closable }),
    setMinimizable: (minimizable) => invoke('set_window_minimizable', { label, minimizable }),
    close: () => invoke('close_window', { label }),
    scaleFactor: () => invoke('window_scale_factor', { label }),
    innerSize: () => invoke('window_inner_size', { label }),
    setSize: ({ width, height }) => invoke('set_window_size', { label, width, height }),
    setAlwaysOnTop: (alwaysOnTop) => invoke('set_window_always_on_top', { label, always_on_top: alwaysOnTop }),
  };
}

export const getCurrent = current;
export const getCurrentWindow = current;
