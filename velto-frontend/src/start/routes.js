// Page paths and the layout each one sits in; every built-in window opens one of these.
const page = {
  'cheat-sheet': () => import('../pages/cheat-sheet.vue'),
  'edit-keymap': () => import('../pages/edit-keymap.vue'),
  feedback: () => import('../pages/feedback.vue'),
  hud: () => import('../pages/hud.vue'),
  index: () => import('../pages/index.vue'),
  'modal-alert-welcome': () => import('../pages/modal-alert-welcome.vue'),
  'modal-alert': () => import('../pages/modal-alert.vue'),
  'modal-app-info': () => import('../pages/modal-app-info.vue'),
  'modal-version-updates': () => import('../pages/modal-version-updates.vue'),
  'preferences-advanced': () => import('../pages/preferences-advanced.vue'),
  'preferences-dev-devground': () => import('../pages/preferences-dev-devground.vue'),
  'preferences-dev-env': () => import('../pages/preferences-dev-env.vue'),
  'preferences-dev-request-logs': () => import('../pages/preferences-dev-request-logs.vue'),
  'preferences-dev-socket-request': () => import('../pages/preferences-dev-socket-request.vue'),
  'preferences-general': () => import('../pages/preferences-general.vue'),
  'preferences-keymap': () => import('../pages/preferences-keymap.vue'),
  'velto-apps': () => import('../pages/velto-apps.vue'),
  'velto-clipboards': () => import('../pages/velto-clipboards.vue'),
  velto: () => import('../pages/velto.vue'),
  'to-new-user': () => import('../pages/to-new-user.vue'),
  toast: () => import('../pages/toast.vue'),
};

export const layouts = {
  default: () => import('../layouts/default.vue'),
  preferences: () => import('../layouts/preferences.vue'),
  velto: () => import('../layouts/velto.vue'),
};

const TABLE = [
  ['cheat-sheet', '/cheat-sheet'],
  ['edit-keymap', '/edit-keymap'],
  ['feedback', '/feedback'],
  ['hud', '/hud'],
  ['index', '/'],
  ['modal-alert-welcome', '/modal/alert-welcome'],
  ['modal-alert', '/modal/alert'],
  ['modal-app-info', '/modal/app-info'],
  ['modal-version-updates', '/modal/version-updates'],
  ['preferences-advanced', '/preferences/advanced', 'preferences'],
  ['preferences-dev-devground', '/preferences/dev/devground', 'preferences'],
  ['preferences-dev-env', '/preferences/dev/env', 'preferences'],
  ['preferences-dev-request-logs', '/preferences/dev/request-logs', 'preferences'],
  ['preferences-dev-socket-request', '/preferences/dev/socket-request', 'preferences'],
  ['preferences-general', '/preferences/general', 'preferences'],
  ['preferences-keymap', '/preferences/keymap', 'preferences'],
  ['velto-apps', '/velto/apps', 'velto'],
  ['velto-clipboards', '/velto/clipboards', 'velto'],
  ['velto', '/velto', 'velto'],
  ['to-new-user', '/to-new-user'],
  ['toast', '/toast'],
];

export const routes = TABLE.map(([name, path, layout]) => ({
  name,
  path,
  meta: layout ? { layout } : {},
  component: page[name],
}));
