// The same global sheet as the other pages' entry, under ids of its own so that each document
// links one sheet of its own and shares no chunk with the other.
import 'virtual:overlay-kit-base.css';
import './styles/global.css?overlays';
import { OVERLAY_ROWS, routeOf, toRoutes } from './start/overlays.js';
import { startOverlay } from './start/overlay.js';

// The start of the overlays' own document: the page of its path, which loads beside the start
// (the error page for a path that is no overlay's).
const route = routeOf(toRoutes(OVERLAY_ROWS), globalThis.location.pathname);
if (route) startOverlay(route, route.component());
else startOverlay({ meta: {} }, Promise.reject(new Error(`no overlay page at ${globalThis.location.pathname}`)));
