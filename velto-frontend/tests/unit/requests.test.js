import { describe, expect, test, vi } from 'vitest';
import { ref } from 'vue';
import { createRequestApi } from '../../src/api/requestApi.js';
import { VlRequest } from '../../src/api/request.js';
import { createDevBridge, createShellBridge, drainWindowInitDataQueue, getWindowInitDataFromVlb } from '../../src/bridge/bridge.js';
import { followWindowInitData } from '../../src/api/useWindowInitData.js';

const sentBy = (call) => {
  const sent = [];
  const api = createRequestApi((r) => (sent.push(r), Promise.resolve({ code: 0 })), {
    currentUserSettings: () => ({ general: { is_start_at_login: true } }),
  });
  call(api);
  expect(sent).toHaveLength(1);
  expect(sent[0]).toBeInstanceOf(VlRequest);
  expect(sent[0].headers).toEqual({});
  return sent[0];
};

const WRAPPERS = [
  [(a) => a.vlb.getEnvironment(), 'GET', '/vlb/environment', {}],
  [(a) => a.vlb.healthCheck(), 'GET', '/vlb/health-check', {}],
  [(a) => a.vlb.exit(), 'PUT', '/vlb/exit', {}],
  [(a) => a.vlb.window.preferences.minimize(), 'PUT', '/vlb/window/minimize', { window: 'Preferences' }],
  [(a) => a.vlb.window.preferences.activate(), 'PUT', '/vlb/window/activate', { window: 'Preferences' }],
  [(a) => a.vlb.test0(), 'PUT', '/vlb/test-0', {}],
  [(a) => a.vlb.test1(), 'PUT', '/vlb/test-1', {}],
  [(a) => a.vlb.test2(), 'PUT', '/vlb/test-2', {}],
  [(a) => a.vle.websocketConnect(), 'GET', '/vle/ws-connect', {}],
  [(a) => a.vle.getConfig(), 'GET', '/vle/config', {}],
  [(a) => a.vle.getConfigPaths(), 'GET', '/vle/config/paths', {}],
  [(a) => a.vle.getConfigStatus(), 'GET', '/vle/config/status', {}],
  [(a) => a.vle.getLayerStack(), 'GET', '/vle/layer-stack', {}],
  [(a) => a.vle.putConfig({ version: '1.0', layers: [] }), 'PUT', '/vle/config', { version: '1.0', layers: [] }],
  [(a) => a.vle.getConfigRaw(), 'GET', '/vle/config/raw', {}],
  [(a) => a.vle.putConfigRaw('// k'), 'PUT', '/vle/config/raw', { content: '// k' }],
  [(a) => a.vle.openConfigInEditor(), 'POST', '/vle/config/open-in-editor', {}],
  [(a) => a.vle.revealConfigInFinder(), 'POST', '/vle/config/reveal-in-finder', {}],
  [(a) => a.vle.getEnvironment(), 'GET', '/vle/environment', {}],
  [(a) => a.vle.getUserSettings(), 'GET', '/vle/user-settings', {}],
  [(a) => a.vle.updateUserSettingsWithoutSideEffect(), 'PUT', '/vle/user-settings/settings-without-side-effect', { general: { is_start_at_login: true } }],
  [(a) => a.vle.setIsStartAtLogin(true), 'PUT', '/vle/user-settings/general/is-start-at-login', { is_start_at_login: true }],
  [(a) => a.vle.checkUpdate(), 'PUT', '/vle/check-updates', {}],
  [(a) => a.vle.checkAvailableUpdates(), 'PUT', '/vle/check-available-updates', {}],
  [(a) => a.vle.updater.install({ version: '3.2' }), 'PUT', '/vle/updater/install', { update_info: { version: '3.2' } }],
  [(a) => a.vle.updater.quit(), 'PUT', '/vle/updater/quit', {}],
  [(a) => a.vle.updater.getCheckState(), 'GET', '/vle/updater/check-state', {}],
  [(a) => a.vle.setHotkeySettings({ active_key_scheme_names: [] }), 'PUT', '/vle/user-settings/hotkey', { active_key_scheme_names: [] }],
  [(a) => a.vle.setActiveHotkeyScheme('s1'), 'PUT', '/vle/user-settings/hotkey/active-key-scheme', { name_id: 's1' }],
  [(a) => a.vle.setCustomHotkeyScheme('s1', { n: 1 }), 'PUT', '/vle/user-settings/hotkey/set-custom-key-scheme', { origin_name_id: 's1', scheme: { n: 1 } }],
  [(a) => a.vle.appendCustomHotkeyScheme({ n: 2 }), 'POST', '/vle/user-settings/hotkey/append-custom-key-scheme', { scheme: { n: 2 } }],
  [(a) => a.vle.removeCustomHotkeyScheme('s1'), 'DELETE', '/vle/user-settings/hotkey/remove-custom-key-scheme', { name_id: 's1' }],
  [(a) => a.vle.postFeedback({ title: 't' }), 'POST', '/vle/user-feedback', { title: 't' }],
  [(a) => a.vle.keyset.recordingStart(), 'PUT', '/vle/keyset/recording-start', {}],
  [(a) => a.vle.keyset.recordingStop(), 'PUT', '/vle/keyset/recording-stop', {}],
  [(a) => a.vle.utils.showToast('hi', 3), 'PUT', '/vle/utils/show-toast', { msg: 'hi', duration_secs: 3 }],
];

describe('useRequestApi', () => {
  test.each(WRAPPERS)('%s sends %s %s', (call, method, path, data) => {
    expect(sentBy(call)).toEqual({ method, path, data, headers: {} });
  });

  test('there are exactly the 36 wrappers', () => {
    const count = (tree) => Object.values(tree).reduce((n, v) => n + (typeof v === 'function' ? 1 : count(v)), 0);
    expect(count(createRequestApi(() => Promise.resolve()))).toBe(36);
    expect(new Set(WRAPPERS.map((w) => w[2] + w[1])).size).toBe(36);
  });

  test('answers come back unchanged, error codes included; failures reject', async () => {
    const answer = { code: 404, kind: 'NotFound', data: {}, headers: {} };
    await expect(createRequestApi(() => Promise.resolve(answer)).vlb.test0()).resolves.toBe(answer);
    await expect(createRequestApi(() => Promise.reject(new Error('Command x not allowed by ACL'))).vle.getConfig()).rejects.toThrow('ACL');
  });
});

describe('development bridge', () => {
  test('"/vlb/" requests get the stand-in answer and send nothing; the rest go to the engine proxy', async () => {
    const fetch = vi.fn(async () => ({ json: async () => ({ code: 0, kind: 'Ok', data: { config: null }, headers: {} }) }));
    const bridge = createDevBridge(fetch);
    const api = createRequestApi((r) => bridge.$socketRequestEmit(r));
    await expect(api.vlb.window.preferences.activate()).resolves.toEqual({ code: 0, kind: 'Ok', data: {}, headers: {} });
    expect(fetch).not.toHaveBeenCalled();
    await expect(api.vle.getConfig()).resolves.toMatchObject({ data: { config: null } });
    expect(fetch).toHaveBeenCalledOnce();
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe('/api/engine-proxy');
    expect(init.method).toBe('POST');
    expect(init.headers).toEqual({ 'Content-Type': 'application/json' });
    expect(JSON.parse(init.body)).toEqual({ method: 'GET', path: '/vle/config', data: {}, headers: {} });
  });

  test('a failed post or an answer that is not JSON rejects; the rest is inert', async () => {
    await expect(createDevBridge(() => Promise.reject(new Error('down'))).$socketRequestEmit(new VlRequest({ method: 'GET', path: '/vle/x' }))).rejects.toThrow('down');
    const notJson = createDevBridge(async () => ({ json: async () => JSON.parse('<html>') }));
    await expect(notJson.$socketRequestEmit(new VlRequest({ method: 'GET', path: '/vle/x' }))).rejects.toThrow();
    const bridge = createDevBridge(() => Promise.reject(new Error('unused')));
    expect(await (await bridge.$windowListenRequest('POST:/vlf/layer/changed', () => {}))()).toBeUndefined();
    expect(bridge.$getWindowInitDataFromVlb()).toEqual({});
    expect(bridge.$drainWindowInitDataQueue()).toEqual([]);
    await expect(bridge.$shell.core.invoke('anything', {})).resolves.toEqual({});
  });
});

// A stand-in of the UI host's script interface: commands answered by `commands`, events sent
// with `emit`.
function fakeShell(commands = {}) {
  const listeners = new Map();
  const invoked = [];
  const listen = async (event, handler) => {
    listeners.set(event, [...(listeners.get(event) ?? []), handler]);
    return () => listeners.set(event, listeners.get(event).filter((h) => h !== handler));
  };
  const current = () => ({ label: 'Alert', listen });
  return {
    invoked,
    emit: (event, payload) => (listeners.get(event) ?? []).forEach((h) => h({ event, id: 1, payload })),
    listeners,
    shell: {
      core: { invoke: (cmd, args) => (invoked.push([cmd, args]), commands[cmd] ? commands[cmd](args) : Promise.resolve(null)) },
      window: { getCurrent: current },
      webview: { getCurrent: current },
    },
  };
}

describe('bridge over the shell', () => {
  test('a request goes to socket_request as its four members', async () => {
    const fake = fakeShell({ socket_request: async () => ({ code: 0, kind: 'Ok', data: { text: 'good' }, headers: {} }) });
    const bridge = createShellBridge(fake.shell);
    const answer = await createRequestApi((r) => bridge.$socketRequestEmit(r)).vle.setIsStartAtLogin(true);
    expect(answer.data).toEqual({ text: 'good' });
    expect(fake.invoked).toEqual([['socket_request', { request: { method: 'PUT', path: '/vle/user-settings/general/is-start-at-login', data: { is_start_at_login: true }, headers: {} } }]]);
  });

  test('events arrive as requests; a payload that is not JSON never reaches the handler', async () => {
    const fake = fakeShell();
    const bridge = createShellBridge(fake.shell);
    const seen = [];
    await bridge.$windowListenRequest('POST:/vlf/layer/changed', (r) => seen.push(r));
    fake.emit('POST:/vlf/layer/changed', JSON.stringify({ method: 'POST', path: '/vlf/layer/changed', data: { window: 'Preferences' } }));
    expect(() => fake.emit('POST:/vlf/layer/changed', 'not json')).toThrow();
    expect(seen).toHaveLength(1);
    expect(seen[0]).toBeInstanceOf(VlRequest);
    expect(seen[0]).toEqual({ method: 'POST', path: '/vlf/layer/changed', data: { window: 'Preferences' }, headers: {} });
    expect(fake.listeners.get('POST:/vlf/layer/changed')).toHaveLength(1);
  });

  test('page globals: init data and the toast queue', () => {
    globalThis.window = {};
    window.__window_init_data_from_vlb__ = { window: 'Alert' };
    expect(getWindowInitDataFromVlb()).toEqual({});
    window.__window_init_data_from_vlb__ = { window: 'Alert', data: { type: 'error' } };
    expect(getWindowInitDataFromVlb()).toEqual({ type: 'error' });
    window.__window_init_data_queue__ = [{ window: 'Toast', data: { message: 'a' } }];
    expect(drainWindowInitDataQueue()).toEqual([{ window: 'Toast', data: { message: 'a' } }]);
    expect(drainWindowInitDataQueue()).toEqual([]);
    delete window.__window_init_data_queue__;
    expect(drainWindowInitDataQueue()).toEqual([]);
    delete globalThis.window;
  });
});

describe('useWindowInitData', () => {
  const pageGlobal = (data) => ({ $getWindowInitDataFromVlb: () => data });
  const settle = () => new Promise((r) => setTimeout(r, 0));

  test('the page global stays when the command answers null; a later event wins', async () => {
    const fake = fakeShell({ get_window_init_data: async () => null });
    const value = ref();
    followWindowInitData(pageGlobal({ from: 'global' }), fake.shell, value);
    expect(value.value).toEqual({ from: 'global' });
    await settle();
    expect(fake.invoked).toEqual([['get_window_init_data', { label: 'Alert' }]]);
    expect(value.value).toEqual({ from: 'global' });
    fake.emit('window_init_data', { window: 'Alert', data: { from: 'event' } });
    expect(value.value).toEqual({ from: 'event' });
    fake.emit('window_init_data', { window: 'Alert' });
    expect(value.value).toEqual({});
  });

  test('whichever arrives last decides: an answer after an event replaces it', async () => {
    let answer;
    const fake = fakeShell({ get_window_init_data: () => new Promise((r) => (answer = r)) });
    const value = ref();
    const stop = followWindowInitData(pageGlobal({}), fake.shell, value);
    await settle();
    fake.emit('window_init_data', { data: { from: 'event' } });
    answer({ window: 'Alert', data: { from: 'command' } });
    await settle();
    expect(value.value).toEqual({ from: 'command' });
    stop();
    fake.emit('window_init_data', { data: { from: 'after' } });
    expect(value.value).toEqual({ from: 'command' });
  });

  test('an answer without `data` is taken whole; outside the shell only the global counts', async () => {
    const fake = fakeShell({ get_window_init_data: async () => ({ tutorial_url: 'https://x' }) });
    const value = ref();
    followWindowInitData(pageGlobal({}), fake.shell, value);
    await settle();
    expect(value.value).toEqual({ tutorial_url: 'https://x' });
    const outside = ref();
    followWindowInitData(pageGlobal({ a: 1 }), null, outside);
    expect(outside.value).toEqual({ a: 1 });
  });
});
