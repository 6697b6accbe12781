// The start of an overlay window (Toast, HUD): its page alone in the default frame, with its few
// texts (no translation runtime) and the bridge, and no router, head manager, stores or component
// kit.
import OverlayRoot from '../OverlayRoot.vue';
import { bridgePlugin } from '../bridge/plugin.js';
import { smallTextsPlugin } from '../texts/small.js';
import { payloadPlugin } from './steps.js';
import { startApp } from './start.js';

export async function startOverlay(route, pageModule) {
  const page = await pageModule.then((m) => m.default).catch((error) => error);
  const plugins = [payloadPlugin, ...(route.meta.texts ? [smallTextsPlugin(route.meta.texts)] : []), ['bridge', (app) => bridgePlugin(app)]];
  return startApp(OverlayRoot, plugins, '#__app', { page });
}
