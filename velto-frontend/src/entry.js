import 'virtual:kit-base.css';
import './styles/global.css';
import { layouts, routeOf } from './start/routes.js';
import { sendFirstReads } from './start/firstReads.js';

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
  import('./start/full.js').then(({ startFull }) => startFull());
}
