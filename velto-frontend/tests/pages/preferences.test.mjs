// The Preferences window in Chromium against the stand-in engine: the settings pages and the
// keymap overview.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { assertNotBlank, open } from './harness.mjs';

const SCHEME = {
  name_id: 'mine',
  desc: 'x',
  version: 2,
  effective_scopes: [],
  scheme_type: 'Custom',
  key_settings: [{ key: [4, [56, 56]], action: 'SendInput', params: [[1, []]] }],
  added_later: { keep: true },
};
const SETTINGS = {
  meta: { launched_times: 3, is_develop_mode: false },
  general: { is_start_at_login: true, is_allow_send_usage: true, is_check_beta_update: false, is_auto_check_updates: false, is_auto_send_crash_report_in_silent: false },
  feedback: { username: 'u', email: 'e@x' },
  hotkey: { active_key_scheme_names: ['mine'], custom_key_schemes: [SCHEME], built_in_key_schemes: [], extra_modifier_keys: [57] },
  window_binding: { is_launch_app_without_confirmation: false },
  clipboard: { max_history_size: 9, thumbnail_width: 1, thumbnail_height: 2 },
  cheat_sheet: { is_window_pined: false, is_close_on_caps_up: true, hidden_grounps: ['a'] },
  hud: { sequence_trace_show_menu: false },
  future_section: { n: 1 },
};
const SAVE = '/vle/user-settings/settings-without-side-effect';
const LOGIN = '/vle/user-settings/general/is-start-at-login';
// From now on the engine answers `path` with `data`.
const answerFrom = (page, path, data) => page.evaluate(([p, d]) => {
  const invoke = window.__dravel_host__.invoke;
  window.__dravel_host__.invoke = async (cmd, args) =>
    cmd === 'socket_request' && args.request.path === p ? (window.__requests.push(args.request), { code: 0, kind: 'Ok', headers: {}, data: d }) : invoke(cmd, args);
}, [path, data]);
const sent = (page, path) => page.evaluate((p) => window.__requests.filter((r) => r.path === p), path);

async function general(options = {}) {
  const opened = await open('/preferences/general', { engine: { '/vle/user-settings': SETTINGS, ...options.engine }, delays: options.delays });
  await opened.page.waitForSelector('.setting--general');
  return opened;
}

describe('preferences settings pages', () => {
  test('ticking a general option sends one whole-settings save: the loaded settings, unknown members kept, plus the change', async () => {
    const { page, context, errors } = await general();
    await page.click('.setting--beta');
    await page.waitForFunction((p) => window.__requests.some((r) => r.path === p), SAVE);
    const saves = await sent(page, SAVE);
    assert.equal(saves.length, 1);
    assert.equal(saves[0].method, 'PUT');
    const expected = structuredClone(SETTINGS);
    expected.general.is_check_beta_update = true;
    // Fields the engine did not send are filled from the page's defaults.
    Object.assign(expected.meta, { ...saves[0].data.meta, launched_times: 3, is_develop_mode: false });
    assert.deepEqual(saves[0].data, expected);
    assert.deepEqual(await sent(page, LOGIN), []);
    assert.deepEqual(errors, []);
    await assertNotBlank(page, 'preferences-general-settings');
    await context.close();
  });

  test('unticking start at login sends only its own request, with false', async () => {
    const { page, context } = await general();
    await page.click('.setting--start-at-login');
    await page.waitForFunction((p) => window.__requests.some((r) => r.path === p), LOGIN);
    assert.deepEqual((await sent(page, LOGIN)).map((r) => r.data), [{ is_start_at_login: false }]);
    assert.deepEqual(await sent(page, SAVE), []);
    await context.close();
  });

  test('a failed settings read shows the error with a retry in place of the page; the retry opens the page', async () => {
    for (const [answer, shown] of [[{ code: 500, kind: 'InternalError', data: { error: 'db' } }, '500 InternalError db'], [{ code: 0, data: null }, 'settings answer is not an object: null']]) {
      const { page, context } = await open('/preferences/general', { engine: { '/vle/user-settings': answer } });
      await page.waitForSelector('.layout-preferences__failed');
      assert.equal(await page.$eval('.layout-preferences__failed p', (e) => e.textContent), 'The settings could not be read from the engine.');
      assert.equal(await page.$eval('.layout-preferences__failure', (e) => e.textContent), shown);
      assert.equal(await page.$('.setting--general'), null);
      await answerFrom(page, '/vle/user-settings', SETTINGS);
      await page.click('.layout-preferences__retry');
      await page.waitForSelector('.setting--general');
      assert.equal(await page.$('.layout-preferences__failed'), null);
      assert.deepEqual([...(await sent(page, SAVE)), ...(await sent(page, LOGIN))], [], JSON.stringify(answer));
      await context.close();
    }
  });

  test('while the first reads are pending the window says it is loading; a read that never answers ends in the error', async () => {
    const { page, context } = await open('/preferences/keymap', { hang: ['/vle/user-settings'] });
    await page.waitForSelector('.layout-preferences__loading');
    assert.equal(await page.$eval('.layout-preferences__loading', (e) => e.textContent.trim()), 'Loading...');
    await page.waitForSelector('.layout-preferences__failed', { timeout: 30000 });
    assert.equal(await page.$eval('.layout-preferences__failure', (e) => e.textContent), 'The engine did not answer.');
    await answerFrom(page, '/vle/user-settings', SETTINGS);
    await page.click('.layout-preferences__retry');
    await page.waitForSelector('.setting--hotkey');
    await context.close();
  });

  test('saves go out one at a time in click order, the last with every change', async () => {
    // The first answer comes late enough that both clicks land while it is outstanding, also on a busy machine.
    const { page, context } = await general({ delays: { [SAVE]: 3000 } });
    await page.click('.setting--beta');
    await page.click('.setting--auto-check');
    await page.waitForTimeout(150);
    assert.equal((await sent(page, SAVE)).length, 1, 'the second save waits for the first answer');
    await page.waitForFunction((p) => window.__requests.filter((r) => r.path === p).length === 2, SAVE);
    const [first, second] = (await sent(page, SAVE)).map((r) => r.data.general);
    assert.deepEqual([first.is_check_beta_update, first.is_auto_check_updates], [true, false]);
    assert.deepEqual([second.is_check_beta_update, second.is_auto_check_updates], [true, true]);
    await context.close();
  });

  test('the advanced page saves its one box in the same frame', async () => {
    const { page, context } = await open('/preferences/advanced', { engine: { '/vle/user-settings': SETTINGS } });
    await page.click('.setting--advanced .setting--launch-app');
    await page.waitForFunction((p) => window.__requests.some((r) => r.path === p), SAVE);
    const [save] = await sent(page, SAVE);
    assert.equal(save.data.window_binding.is_launch_app_without_confirmation, true);
    assert.deepEqual(save.data.hotkey.custom_key_schemes, [SCHEME]);
    await context.close();
  });

  test('five clicks on the version within a second show the Dev menu; its switches change locale and theme', async () => {
    const { page, context } = await general();
    assert.equal(await page.$eval('.version', (e) => e.textContent.trim()), 'Version: 3.1.1.0 (12478)');
    assert.equal(await page.$('.pref-sidebar__dev'), null);
    for (let i = 0; i < 5; i++) await page.click('.version__text');
    await page.waitForSelector('.pref-sidebar__dev');
    assert.deepEqual(await page.$$eval('.is-4-dev a', (a) => a.map((e) => e.textContent.trim())),
      ['socket request', 'request logs', 'env', 'devground', '🌍 switch lang', '🌗 switch theme']);
    await page.click('.pref-sidebar__lang');
    await page.waitForFunction(() => document.title === '偏好设置');
    await page.click('.pref-sidebar__theme');
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-theme')), 'dark');
    await context.close();
  });
});

const STATUS = {
  health: 'error',
  config_error: 'key validation failed',
  config_error_details: {
    kind: 'load_failed',
    cause: JSON.stringify({ type: 'key_validation', errors: [
      { location: 'layers[0].bindings', error: { input: 'dv-<b>x</b>', kind: { type: 'InvalidKey', name: '<b>x</b>', suggestion: { key: 'unknown_key', params: {} } } } },
      { location: 'layers[1]', error: { input: 'a-', kind: { type: 'TrailingHyphen' } } },
    ] }),
  },
  effective_config: { kind: 'last_good_user_keymap', label: 'Last valid keymap' },
  docs: { general: '' },
  layers: { total: 3, items: [
    { id: 'a', type: 'base', binding_count: 4 },
    { id: 'b', type: 'manual', binding_count: 2, name: 'Nav' },
    { id: 'c', type: 'auto_app', binding_count: 1, apps: ['code.exe', 'term.exe'] },
  ] },
  custom_modifiers: [{ key: 'caps', alias: 'dv' }],
  warnings: Array.from({ length: 7 }, (_, i) => ({ kind: 'unknown_action_noop', params: { action: `<i>a${i}</i>` } })),
};

async function keymap(engine = {}, delays = {}) {
  const opened = await open('/preferences/keymap', {
    delays,
    engine: {
      '/vle/config': { config: { version: '1', layers: [] }, source: 'jsonc' },
      '/vle/config/paths': { config_dir: '/Users/ann/.config/dravel', keymap_file: '/Users/ann/.config/dravel/keymap.jsonc', docs_url: 'https://dravel.app/docs/start' },
      '/vle/config/status': STATUS,
      '/vle/layer-stack': { active: ['b', 'a'] },
      ...engine,
    },
  });
  await opened.page.waitForSelector('.keymap-overview');
  return opened;
}

describe('keymap overview', () => {
  test('status, escaped cause, collapsed warnings, modifiers and layers with the active ones first', async () => {
    const { page, context, errors } = await keymap();
    await page.waitForSelector('.keymap-file__path');
    assert.equal(await page.$eval('.keymap-file__path', (e) => e.textContent), '~/.config/dravel/keymap.jsonc');
    assert.equal(await page.$eval('.keymap-status', (e) => e.textContent), 'Error');
    assert.equal(await page.$$eval('.keymap-overview__cause ol.error-cause-list > li', (l) => l.length), 2);
    assert.equal(await page.$$eval('.keymap-overview__cause li b, .keymap-warning i', (l) => l.length), 0, 'values are never mark-up');
    assert.match(await page.$eval('.keymap-overview__cause li', (e) => e.textContent), /^layers\[0\]\.bindings: Invalid key <b>x<\/b>\. Unknown key name/);
    assert.equal(await page.$eval('.runtime-details', (e) => e.textContent), 'key validation failed');
    assert.match(await page.$eval('.keymap-overview__active', (e) => e.textContent), /last valid keymap/);
    assert.equal(await page.$$eval('.keymap-warning', (l) => l.length), 5);
    assert.equal(await page.$eval('.warning-list__toggle button', (e) => e.textContent), '+ 2 more');
    await page.click('.warning-list__toggle button');
    assert.equal(await page.$$eval('.keymap-warning', (l) => l.length), 7);
    assert.equal(await page.$eval('.warning-list__toggle button', (e) => e.textContent), 'Show less');
    assert.equal(await page.$eval('.keymap-overview__modifiers li', (e) => e.textContent), 'caps → dv');
    assert.deepEqual(await page.$$eval('.keymap-layer', (l) => l.map((e) => [e.dataset.layer, e.querySelector('.layer-dot--active') !== null])),
      [['b', true], ['a', true], ['c', false]]);
    assert.match(await page.$eval('[data-layer="c"] .layer-detail', (e) => e.textContent), /Apps: code\.exe, term\.exe/);
    await assertNotBlank(page, 'preferences-keymap');
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('the buttons: edit and current app activate their windows, docs opens the first link given', async () => {
    const { page, context } = await keymap();
    await page.click('.keymap-file__edit');
    await page.click('.keymap-file__app-info');
    await page.click('.keymap-file__reveal');
    await page.click('.keymap-file__docs');
    const activations = await page.evaluate(() => window.__requests.filter((r) => r.path === '/vlb/window/activate').map((r) => r.data.window));
    assert.deepEqual(activations, ['EditKeymap', 'AppInfo']);
    assert.equal((await sent(page, '/vle/config/reveal-in-finder')).length, 1);
    assert.deepEqual(await page.evaluate(() => window.__opened), ['https://dravel.app/docs/start']);
    await context.close();
  });

  test('a reload push reads the keymap and then its status again; a layer push re-sorts the layers', async () => {
    const { page, context } = await keymap();
    const before = (await page.evaluate(() => window.__requests.length));
    const push = (event, path) => page.evaluate(([e, p]) => window.__dravel_host__.__emit(e, JSON.stringify({ method: 'POST', path: p, data: { window: 'Preferences' }, headers: {} })), [event, path]);
    await push('POST:/vlf/config/reloaded', '/vlf/config/reloaded');
    await page.waitForFunction((n) => window.__requests.slice(n).some((r) => r.path === '/vle/config/status'), before);
    assert.deepEqual(await page.evaluate((n) => window.__requests.slice(n).map((r) => r.path), before), ['/vle/config', '/vle/config/status']);
    await push('POST:/vlf/layer/changed', '/vlf/layer/changed');
    await page.waitForFunction((n) => window.__requests.slice(n).some((r) => r.path === '/vle/layer-stack'), before);
    await context.close();
  });

  test("a valid keymap with the engine's noop reads as loaded; a part the page cannot read is named, and is no keymap error", async () => {
    const layers = { total: 1, items: [{ id: 'base', type: 'base', binding_count: 2 }] };
    const healthy = { ...STATUS, health: 'ok', config_error: null, config_error_details: null, effective_config: null, layers, custom_modifiers: [], warnings: [] };
    const keymapWith = (action) => ({ config: { version: '1', layers: [{ id: 'base', activation: { type: 'base' }, on_miss: 'block', bindings: {
      'dv-z': { action, label: 'Nothing' }, 'dv-y': { type: 'tap_hold', tap: 'noop', hold: { action: 'noop' } },
    } }] }, source: 'jsonc' });
    // The keymap's answer comes after its status, as a large keymap's does.
    for (const [action, unreadable] of [['noop', null], ['teleport', 'Part of the keymap the engine sent could not be read: Unknown Action tag: teleport']]) {
      const { page, context } = await keymap({ '/vle/config': keymapWith(action), '/vle/config/status': healthy }, { '/vle/config': 300 });
      await page.waitForFunction(() => window.__answered.includes('/vle/config') && window.__answered.includes('/vle/config/status'));
      assert.equal(await page.$eval('.keymap-status', (e) => e.textContent), 'Loaded', action);
      assert.equal(await page.$eval('.keymap-file__unreadable', (e) => e.textContent).catch(() => null), unreadable);
      await context.close();
    }
  });

  test('a healthy keymap with nothing to list shows no overview; a single warning is a paragraph', async () => {
    const healthy = { ...STATUS, health: 'ok', config_error: null, config_error_details: null, layers: { total: 0, items: [] }, custom_modifiers: [], warnings: [] };
    const { page, context } = await open('/preferences/keymap', { engine: { '/vle/config/status': healthy, '/vle/config/paths': { keymap_file: 'C:\\Users\\ann\\keymap.jsonc' } } });
    await page.waitForSelector('.keymap-file__path');
    assert.equal(await page.$eval('.keymap-file__path', (e) => e.textContent), 'C:\\Users\\ann\\keymap.jsonc');
    assert.equal(await page.$('.keymap-overview'), null);
    await context.close();
    const one = await keymap({ '/vle/config/status': { ...healthy, warnings: [STATUS.warnings[0]] } });
    assert.equal(await one.page.$$eval('p.keymap-warning', (l) => l.length), 1);
    assert.equal(await one.page.$('.warning-list'), null);
    assert.equal(await one.page.$('.keymap-overview hr'), null);
    await one.context.close();
  });
});

const KEYMAP_TEXT = '{\n  // my keymap\n  "layers": [{"id": "base", "bindings": {"dv-h": "left"}}]\n}\n';
const RAW = '/vle/config/raw';

async function editor(options = {}) {
  const opened = await open('/edit-keymap', {
    label: 'EditKeymap',
    engine: { [RAW]: { content: KEYMAP_TEXT, path: '/Users/ann/.config/dravel/keymap.jsonc' }, '/vle/config/paths': { keymap_file: '/x/keymap.jsonc', docs_url: '' }, ...options.engine },
    delays: options.delays,
  });
  await opened.page.waitForSelector('.keymap-editor .cm-content');
  return opened;
}
// From now on the engine's raw text is `content`.
const diskText = (page, content) => page.evaluate((text) => {
  const invoke = window.__dravel_host__.invoke;
  window.__dravel_host__.invoke = async (cmd, args) =>
    cmd === 'socket_request' && args.request.path === '/vle/config/raw' && args.request.method === 'GET'
      ? (window.__requests.push(args.request), { code: 0, kind: 'Ok', headers: {}, data: { content: text, path: '/Users/ann/.config/dravel/keymap.jsonc' } })
      : invoke(cmd, args);
}, content);
const editorText = (page) => page.$eval('.cm-content', (e) => e.cmView?.view?.state.doc.toString() ?? [...e.querySelectorAll('.cm-line')].map((l) => l.textContent).join('\n'));
const puts = (page) => page.evaluate(() => window.__requests.filter((r) => r.path === '/vle/config/raw' && r.method === 'PUT').map((r) => r.data));
const reloaded = (page) => page.evaluate(() => window.__dravel_host__.__emit('POST:/vlf/config/reloaded', JSON.stringify({ method: 'POST', path: '/vlf/config/reloaded', data: { window: 'EditKeymap' }, headers: {} })));

describe('keymap editor', () => {
  test('loads the raw text coloured, titles the window, typing makes it dirty and Mod-s saves the whole text', async () => {
    const { page, context, errors } = await editor();
    assert.equal(await page.title(), '~/.config/dravel/keymap.jsonc');
    assert.equal(await editorText(page), KEYMAP_TEXT);
    assert.deepEqual(await page.$$eval('.cm-content .tk-mod, .cm-content .tk-key, .cm-content .tk-comment', (s) => s.map((e) => `${e.className}:${e.textContent}`)),
      ['tk-comment:// my keymap', 'tk-mod:dv', 'tk-key:h', 'tk-key:left']);
    assert.equal(await page.$eval('.keymap-page__save', (b) => [b.textContent.trim(), b.disabled].join()), 'Saved,true');
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('x');
    assert.equal(await page.$eval('.keymap-page__save', (b) => [b.textContent.trim(), b.disabled].join()), 'Save,false');
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => window.__requests.some((r) => r.method === 'PUT'));
    assert.deepEqual(await puts(page), [{ content: `${KEYMAP_TEXT}x` }]);
    await page.waitForFunction(() => document.querySelector('.keymap-page__save').disabled);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(errors, []);
    await assertNotBlank(page, 'edit-keymap');
    await context.close();
  });

  test("the schema served with the pages: completion offers the engine's action kinds, a wrong member is found, hover describes", async () => {
    const { page, context, errors } = await editor();
    const setText = (text, caret) => page.$eval('.cm-content', (e, [t, c]) => {
      const view = (e.cmTile ?? e.cmView).view;
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: t }, selection: { anchor: c } });
      view.focus();
    }, [text, caret]);
    const binding = (body) => `{"version": "1.0", "layers": [{"id": "b", "on_miss": "block", "bindings": {"dv-x": ${body}}}]}`;
    const typed = binding('{"action": ""}');
    await setText(typed, typed.indexOf('""') + 1);
    await page.keyboard.press('Control+Space');
    await page.waitForSelector('.cm-tooltip-autocomplete');
    const offered = await page.$$eval('.cm-tooltip-autocomplete li', (l) => l.map((e) => e.querySelector('.cm-completionLabel').textContent));
    for (const kind of ['"clipboard_copy"', '"layer_push"', '"noop"', '"shell_action"']) assert.ok(offered.includes(kind), `${kind} in ${offered}`);
    await page.keyboard.press('Escape');

    const wrong = binding('{"action": "clipboard_copy", "slott": "1"}');
    await setText(wrong, 0);
    // The finding's mark may be split by the colouring's own marks.
    await page.waitForFunction(() => [...document.querySelectorAll('.cm-lintRange-warning')].map((e) => e.textContent).join('').includes('slott'), null, { timeout: 10000 });

    const at = await page.$eval('.cm-content', (e, text) => {
      const view = (e.cmTile ?? e.cmView).view;
      const box = view.coordsAtPos(text.indexOf('"action"') + 3);
      return { x: box.left + 1, y: (box.top + box.bottom) / 2 };
    }, wrong);
    await page.mouse.move(at.x, at.y);
    await page.waitForSelector('.cm-tooltip-hover', { timeout: 10000 });
    assert.match(await page.textContent('.cm-tooltip-hover'), /What the key does/);
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('an edit typed while a save is under way stays unsaved; Mod-s on an empty text sends nothing', async () => {
    const { page, context } = await editor({ delays: { [RAW]: 300 } });
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('a');
    await page.keyboard.press('Control+s');
    await page.keyboard.type('b');
    await page.waitForFunction(() => window.__requests.some((r) => r.method === 'PUT'));
    await page.waitForTimeout(400);
    assert.deepEqual(await puts(page), [{ content: `${KEYMAP_TEXT}a` }]);
    assert.equal(await page.$eval('.keymap-page__save', (b) => b.textContent.trim()), 'Save');
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Delete');
    await page.keyboard.press('Control+s');
    await page.waitForTimeout(700);
    assert.equal((await puts(page)).length, 1);
    await context.close();
  });

  test('a reload push: a clean editor shows the new text; a dirty one keeps its text and asks before saving over the changed file', async () => {
    const { page, context } = await editor();
    await diskText(page, '{"version": "1"}');
    await reloaded(page);
    await page.waitForFunction(() => document.querySelector('.cm-content').textContent === '{"version": "1"}');
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' ');
    await diskText(page, '{"version": "2"}');
    await reloaded(page);
    await page.waitForTimeout(300);
    assert.equal(await editorText(page), '{"version": "1"} ');
    await page.keyboard.press('Control+s');
    await page.waitForSelector('.dialog .modal-card-foot');
    assert.match(await page.$eval('.dialog', (d) => d.textContent), /changed outside this editor/);
    await page.click('.dialog .modal-card-foot .button:not(.is-warning)');
    await page.waitForTimeout(200);
    assert.deepEqual(await puts(page), []);
    await page.click('.cm-content');
    await page.keyboard.press('Control+s');
    await page.waitForSelector('.dialog .modal-card-foot .button.is-warning');
    await page.click('.dialog .modal-card-foot .button.is-warning');
    await page.waitForFunction(() => window.__requests.some((r) => r.method === 'PUT'));
    assert.deepEqual(await puts(page), [{ content: '{"version": "1"} ' }]);
    await context.close();
  });

  test('a failed load says so with a retry (no "Saved"); a failed save shows the engine\'s error until a save succeeds', async () => {
    const { page, context } = await open('/edit-keymap', { label: 'EditKeymap', engine: { [RAW]: { code: 500, kind: 'InternalError', data: { error: 'failed to read file: permission denied' } } } });
    await page.waitForSelector('.keymap-page__load-failed');
    assert.equal(await page.$eval('.keymap-page__load-failed', (e) => e.innerText.replace(/\s+/g, ' ').trim()), 'The keymap could not be loaded. failed to read file: permission denied Retry');
    assert.equal(await page.$eval('.keymap-page__save', (b) => b.textContent.trim()), 'Save');
    await answerFrom(page, RAW, { content: KEYMAP_TEXT, path: '/x/keymap.jsonc' });
    await page.click('.keymap-page__retry');
    await page.waitForSelector('.keymap-editor .cm-content');
    // From now on a save is refused.
    await page.evaluate(() => {
      const invoke = window.__dravel_host__.invoke;
      window.__dravel_host__.invoke = async (cmd, args) =>
        cmd === 'socket_request' && args.request.method === 'PUT' ? (window.__requests.push(args.request), { code: 500, kind: 'InternalError', headers: {}, data: { error: "failed to rename 'keymap.jsonc.tmp': busy" } }) : invoke(cmd, args);
    });
    await page.click('.cm-content');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('x');
    await page.keyboard.press('Control+s');
    await page.waitForSelector('.keymap-page__save-error');
    assert.equal(await page.textContent('.keymap-page__save-error'), "The keymap was not saved: failed to rename 'keymap.jsonc.tmp': busy");
    assert.equal(await page.$eval('.keymap-page__save', (b) => b.textContent.trim()), 'Save');
    await context.close();
  });

  test('toolbar: current app activates its window, reveal names the file, docs opens the site', async () => {
    const { page, context } = await editor();
    await page.click('.keymap-page__app');
    await page.click('.keymap-page__reveal');
    await page.click('.keymap-page__docs');
    await page.waitForFunction(() => window.__opened.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__requests.filter((r) => r.path === '/vlb/window/activate').map((r) => r.data)), [{ window: 'AppInfo' }]);
    assert.deepEqual(await page.evaluate(() => window.__calls.filter(([c]) => c === 'reveal_path_in_file_manager').map(([, a]) => a)), [{ path: '/Users/ann/.config/dravel/keymap.jsonc' }]);
    assert.deepEqual(await page.evaluate(() => window.__opened), ['https://dravel.app/docs/']);
    await context.close();
  });
});
