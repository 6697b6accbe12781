import 'virtual:kit-base.css';
import './styles/global.css';
import { layouts, routeOf } from './start/routes.js';
import { sendFirstReads } from './start/firstReads.js';
import { windowLocale } from './start/locale.js';
import { inShell } from './shell/host.js';

// An overlay window starts lean, with its page alone (the built pages serve the overlays a document
// of their own, overlay-entry.js; this document reaches an overlay's path on the development
// server); the others with the router and the stores. The window's page (and its layout) load
// beside the start.
const route = routeOf(globalThis.location.pathname);
const page = route?.component();
if (route?.meta.start === 'overlay') import('./start/overlay.js').then(({ startOverlay }) => startOverlay(route, page));
else {
  page?.catch(() => {});
  if (route?.meta.layout) {
    sendFirstReads(route.meta.layout);
    layouts[route.meta.layout]().catch(() => {});
  }
  // What the start's later steps import one after another loads beside it too: the translation
  // runtime with this window's texts, and the shell's interface.
  const loaded = (promise) => promise.catch(() => {}); // a failure is the step's to report
  loaded(import('vue-i18n'));
  loaded(import('./texts/i18n.config.js').then(({ loadTexts }) => loadTexts(windowLocale())));
  if (inShell()) loaded(import('./shell/index.js').then(({ loadShell }) => loadShell()));
  import('./start/full.js').then(({ startFull }) => startFull());
}
