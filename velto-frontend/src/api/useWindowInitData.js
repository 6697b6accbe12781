// The data the UI host handed this window when it opened it; whichever source arrives last wins.
import { onUnmounted, ref } from 'vue';
import { useBridge } from '../bridge/provide.js';
import { inShell } from '../shell/host.js';

export function followWindowInitData(bridge, shell, value) {
  value.value = bridge.$getWindowInitDataFromVlb();
  if (!shell) return () => {};
  const view = shell.webview.getCurrent();
  let stop = () => {};
  let stopped = false;
  shell.core
    .invoke('get_window_init_data', { label: view.label })
    .then((answer) => {
      if (answer !== null && answer !== undefined)
        value.value = answer.data !== undefined ? answer.data : answer;
    })
    .catch((e) => console.error('[useWindowInitData] get_window_init_data error:', e));
  view
    .listen('window_init_data', (event) => {
      const payload = event.payload;
      value.value = payload && payload.data !== undefined ? payload.data : {};
    })
    .then((unlisten) => {
      if (stopped) unlisten();
      else stop = unlisten;
    });
  return () => {
    stopped = true;
    stop();
  };
}

export function useWindowInitData() {
  const bridge = useBridge();
  const value = ref({});
  const stop = followWindowInitData(bridge, inShell() ? bridge.$shell : null, value);
  onUnmounted(stop);
  return value;
}
