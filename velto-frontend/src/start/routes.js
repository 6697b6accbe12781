import { OVERLAY_ROWS, routeOf as routeIn, toRoutes } from './overlays.js';

// The pages: one row each, its name, its path, the layout it sits in (the default one when none),
// its module and, for an overlay, how its window starts (overlays.js). Every built-in window opens
// one of these paths (the window table's page).
const ROWS = [
  ['cheat-sheet', '/cheat-sheet', null, () => import('../pages/cheat-sheet.vue')],
  ['edit-keymap', '/edit-keymap', null, () => import('../pages/edit-keymap.vue')],
  ['feedback', '/feedback', null, () => import('../pages/feedback.vue')],
  ['index', '/', null, () => import('../pages/index.vue')],
  ['modal-alert-welcome', '/modal/alert-welcome', null, () => import('../pages/modal-alert-welcome.vue')],
  ['modal-alert', '/modal/alert', null, () => import('../pages/modal-alert.vue')],
  ['modal-app-info', '/modal/app-info', null, () => import('../pages/modal-app-info.vue')],
  ['modal-version-updates', '/modal/version-updates', null, () => import('../pages/modal-version-updates.vue')],
  ['preferences-advanced', '/preferences/advanced', 'preferences', () => import('../pages/preferences-advanced.vue')],
  ['preferences-dev-devground', '/preferences/dev/devground', 'preferences', () => import('../pages/preferences-dev-devground.vue')],
  ['preferences-dev-env', '/preferences/dev/env', 'preferences', () => import('../pages/preferences-dev-env.vue')],
  ['preferences-dev-request-logs', '/preferences/dev/request-logs', 'preferences', () => import('../pages/preferences-dev-request-logs.vue')],
  ['preferences-dev-socket-request', '/preferences/dev/socket-request', 'preferences', () => import('../pages/preferences-dev-socket-request.vue')],
  ['preferences-general', '/preferences/general', 'preferences', () => import('../pages/preferences-general.vue')],
  ['preferences-keymap', '/preferences/keymap', 'preferences', () => import('../pages/preferences-keymap.vue')],
  ['velto-apps', '/velto/apps', 'velto', () => import('../pages/velto-apps.vue')],
  ['velto-clipboards', '/velto/clipboards', 'velto', () => import('../pages/velto-clipboards.vue')],
  ['velto', '/velto', 'velto', () => import('../pages/velto.vue')],
  ['to-new-user', '/to-new-user', null, () => import('../pages/to-new-user.vue')],
  ...OVERLAY_ROWS,
];

export const layouts = {
  default: () => import('../layouts/default.vue'),
  preferences: () => import('../layouts/preferences.vue'),
  velto: () => import('../layouts/velto.vue'),
};

export const routes = toRoutes(ROWS);

// The route of a document path ('/hud' and '/hud/' alike), or none.
export const routeOf = (pathname) => routeIn(routes, pathname);
