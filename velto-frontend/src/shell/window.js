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
    // Overlay windows place themselves: positions are set in logical pixels and read in physical
    // ones; monitors come as {name, position, size, scaleFactor}, physical, or null.
    outerPosition: () => invoke('window_outer_position', { label }),
    setPosition: ({ x, y }) => invoke('set_window_position', { label, x, y }),
    setIgnoreCursorEvents: (ignore) => invoke('set_window_ignore_cursor_events', { label, ignore }),
    currentMonitor: () => invoke('window_current_monitor', { label }),
    availableMonitors: () => invoke('window_available_monitors', { label }),
  };
}

export const getCurrent = current;
export const getCurrentWindow = current;
