// Every window's page, each opened with what the engine would show in it: the table the whole-page
// checks (contrast, keyboard reach) go through.
const MONITOR = { name: 'm', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };
const SHELL = { window_current_monitor: MONITOR, window_available_monitors: [MONITOR], window_outer_position: { x: 0, y: 0 } };
const rect = (x, y, width, height) => ({ origin: { x, y }, size: { width, height } });

export const SETTINGS = {
  meta: { launched_times: 3, is_develop_mode: false },
  general: { is_start_at_login: true, is_allow_send_usage: true, is_check_beta_update: false, is_auto_check_updates: false, is_auto_send_crash_report_in_silent: false },
  feedback: { username: 'u', email: 'e@x' },
  hotkey: { active_key_scheme_names: [], custom_key_schemes: [], built_in_key_schemes: [] },
  window_binding: { is_launch_app_without_confirmation: false },
  clipboard: { max_history_size: 9, thumbnail_width: 1, thumbnail_height: 2 },
  cheat_sheet: { is_window_pined: false, is_close_on_caps_up: true, hidden_grounps: [] },
  hud: { sequence_trace_show_menu: true },
};

// A keymap in trouble: a cause, the engine's own error text, the last good keymap, warnings
// enough to fold, modifiers and layers.
export const BROKEN_STATUS = {
  health: 'error',
  config_error: 'key validation failed: layers[0].bindings: unknown key "dv-qq"',
  config_error_details: {
    kind: 'load_failed',
    cause: JSON.stringify({ type: 'key_validation', errors: [{ location: 'layers[0].bindings', error: { input: 'dv-qq', kind: { type: 'InvalidKey', name: 'qq', suggestion: { key: 'unknown_key', params: {} } } } }] }),
  },
  effective_config: { kind: 'last_good_user_keymap', label: 'Last valid keymap' },
  docs: { general: '' },
  layers: { total: 2, items: [{ id: 'base', type: 'base', binding_count: 4 }, { id: 'nav', type: 'auto_app', binding_count: 2, name: 'Nav', apps: ['code.exe'] }] },
  custom_modifiers: [{ key: 'caps', alias: 'dv' }],
  warnings: Array.from({ length: 7 }, (_, i) => ({ kind: 'unknown_action_noop', params: { action: `a${i}` } })),
};
export const KEYMAP_ENGINE = {
  '/vle/user-settings': SETTINGS,
  '/vle/config': { config: { version: '1', layers: [] }, source: 'jsonc' },
  '/vle/config/paths': { config_dir: 'C:\\Users\\ann\\dravel', keymap_file: 'C:\\Users\\ann\\dravel\\keymap.jsonc', docs_url: 'https://dravel.app/docs/start' },
  '/vle/config/status': BROKEN_STATUS,
  '/vle/layer-stack': { active: ['base'] },
};
export const KEYMAP_TEXT = '{\n  // my keymap\n  "version": "1.0",\n  "layers": [{"id": "base", "on_miss": "block", "bindings": {"dv-h": "left", "dv-c": {"action": "clipboard_copy", "slot": "1"}}}]\n}\n';
export const APP = { appName: 'Code', bundleId: 'com.microsoft.vscode', appPath: 'C:\\Program Files\\Code\\Code.exe', windowTitle: 'main.cpp', position: '(10, 20)', size: '800 x 600' };
const NOTES = 'https://dravel.app/release-notes/3.2.0';
export const OFFER = { release_notes_url: NOTES, update_info: { version: '3.2.0', download_url: 'https://dravel.app/d/DravelSetup.exe', release_notes_url: NOTES, sha256_hash: 'ab' } };
export const NOTES_ROUTE = { pattern: 'https://dravel.app/**', handle: (r) => r.fulfill({ contentType: 'text/html', body: '<h1>Dravel 3.2.0</h1>' }) };

const hudFrame = {
  window: 'Hud',
  matched: ['dv-g'],
  candidates: [{ segment: 'a', label: 'do a', is_prefix: false }, { segment: 'w', label: null, is_prefix: true }],
  outcome: 'InFlight',
  // No timeout: the display stays while it is read.
  timeout_active: false,
  container_rect: rect(200, 100, 1400, 900),
  screen_rect: rect(0, 0, 1920, 1080),
  timeout_ms: 5000,
  emit_seq: 0,
  emit_epoch: 1,
};
const pushHud = (page) =>
  page.evaluate((data) => window.__dravel_host__.__emit('POST:/vlf/key-sequence/progress', JSON.stringify({ path: '/vlf/key-sequence/progress', method: 'POST', data, headers: {} })), hudFrame);

const toastQueue = [{ window: 'Toast', data: { message: 'Window bound to slot 1', duration: 60000, container_rect: rect(0, 0, 1000, 800) } }];

export const WINDOWS = [
  { name: 'Preferences: general', path: '/preferences/general', options: { engine: KEYMAP_ENGINE }, ready: '.setting--general' },
  { name: 'Preferences: keymap', path: '/preferences/keymap', options: { engine: KEYMAP_ENGINE }, ready: '.keymap-overview .runtime-details' },
  { name: 'Preferences: advanced', path: '/preferences/advanced', options: { engine: KEYMAP_ENGINE }, ready: '.setting--advanced' },
  { name: 'Preferences: socket request', path: '/preferences/dev/socket-request', options: { engine: KEYMAP_ENGINE }, ready: '[data-page="preferences-dev-socket-request"]' },
  { name: 'Preferences: request logs', path: '/preferences/dev/request-logs', options: { engine: KEYMAP_ENGINE }, ready: '[data-page="preferences-dev-request-logs"]' },
  { name: 'Preferences: env', path: '/preferences/dev/env', options: { engine: KEYMAP_ENGINE }, ready: '[data-page="preferences-dev-env"]' },
  { name: 'Preferences: devground', path: '/preferences/dev/devground', options: { engine: KEYMAP_ENGINE }, ready: '[data-page="preferences-dev-devground"]' },
  { name: 'Edit keymap', path: '/edit-keymap', options: { label: 'EditKeymap', engine: { '/vle/config/raw': { content: KEYMAP_TEXT, path: 'C:\\Users\\ann\\dravel\\keymap.jsonc' }, ...KEYMAP_ENGINE } }, ready: '.keymap-editor .cm-content' },
  { name: 'Alert', path: '/modal/alert', options: { label: 'Alert', init: { type: 'warning', title: 'Config Error', message: 'Failed to load keymap config.\nCause: unknown key <code>qq</code>' }, viewport: { width: 520, height: 400 } }, ready: '[data-page="modal-alert"]' },
  { name: 'Welcome', path: '/modal/alert-welcome', options: { label: 'AlertWelcome', init: { tutorial_url: 'https://dravel.app/t' }, viewport: { width: 720, height: 490 } }, ready: '[data-page="modal-alert-welcome"]' },
  { name: 'Active App', path: '/modal/app-info', options: { label: 'AppInfo', engine: { '/vle/app-info': APP }, viewport: { width: 560, height: 300 } }, ready: '.app-info__row' },
  { name: 'Software Update', path: '/modal/version-updates', options: { label: 'VersionUpdates', init: OFFER, initGlobal: true, engine: { '/vle/updater/check-state': {} }, route: NOTES_ROUTE, viewport: { width: 600, height: 420 } }, ready: '[data-view="offer"] [data-action="update"]' },
  { name: 'Feedback', path: '/feedback', options: { label: 'Feedback', engine: KEYMAP_ENGINE, viewport: { width: 640, height: 800 } }, ready: '[data-page="feedback"]' },
  { name: 'Cheat Sheet', path: '/cheat-sheet', options: { label: 'CheatSheet' }, ready: '[data-page="cheat-sheet"]' },
  { name: 'Velto', path: '/velto', options: { label: 'Velto' }, ready: '[data-page="velto"]' },
  { name: 'Velto: apps', path: '/velto/apps', options: { label: 'Velto' }, ready: '[data-page="velto-apps"]' },
  { name: 'Velto: clipboards', path: '/velto/clipboards', options: { label: 'Velto' }, ready: '[data-page="velto-clipboards"]' },
  { name: 'Index', path: '/', options: {}, ready: '[data-page="index"]' },
  { name: 'New user', path: '/to-new-user', options: {}, ready: '[data-page="to-new-user"]' },
  { name: 'Heads-up display', path: '/hud', options: { label: 'Hud', answers: SHELL, viewport: { width: 480, height: 320 } }, ready: '[data-page="hud"]', prepare: async (page) => {
    await pushHud(page);
    await page.waitForSelector('.hud');
  } },
  { name: 'Toast', path: '/toast', options: { label: 'Toast', answers: SHELL, globals: { __window_init_data_queue__: toastQueue }, viewport: { width: 260, height: 80 } }, ready: '.toast__pill.is-ready' },
];
