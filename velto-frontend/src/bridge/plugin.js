import { inShell } from '../shell/host.js';
import { HandledRequestEvent } from '../api/request.js';
import { createDevBridge, createShellBridge } from './bridge.js';
import { BRIDGE_KEY, setBridge } from './provide.js';

function provide(app, bridge) {
  setBridge(bridge);
  app.provide(BRIDGE_KEY, bridge);
  Object.assign(app.config.globalProperties, bridge);
}

// The last start plug-in: the real bridge inside the program, the development one outside it.
export async function bridgePlugin(app, { configStore } = {}) {
  if (!inShell()) {
    console.info('[bridge] no shell interface: using the development bridge');
    provide(app, createDevBridge());
    return;
  }
  const { loadShell } = await import('../shell/index.js');
  const shell = await loadShell();
  const bridge = createShellBridge(shell);

  // Registered without waiting: a failed registration must not stop the start.
  const ignore = (promise) => promise.catch((e) => console.error('[bridge] listen error:', e));
  ignore(bridge.$windowListenRawData(HandledRequestEvent.putLocale, (raw) => {
    console.log('putLocale request.data:', raw);
  }));
  // The configuration's notices, for the windows that keep its store (the overlays keep none).
  if (configStore) {
    ignore(bridge.$windowListenRequest(HandledRequestEvent.postConfigReloaded, (request) => {
      console.log('[config] reloaded', request);
      configStore().onConfigReloaded();
    }));
    ignore(bridge.$windowListenRequest(HandledRequestEvent.postConfigError, (request) => {
      console.warn('[config] error:', request.data);
      configStore().fetchConfigStatus();
    }));
    ignore(bridge.$windowListenRequest(HandledRequestEvent.postLayerChanged, (request) => {
      console.log('[layer] changed', request.data);
      configStore().onLayerChanged();
    }));
  }
  provide(app, bridge);
}
