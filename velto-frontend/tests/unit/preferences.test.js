import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { createClickGesture } from '../../src/preferences/devGesture.js';
import { readUserSettings, useUserSettingsStore } from '../../src/stores/userSettings.js';
import { setBridge } from '../../src/bridge/provide.js';

describe('developer-mode gesture', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Gaps in ms between clicks (the first click at 0) and how often the gesture fires.
  test.each([
    ['five quick clicks', [0, 100, 100, 100, 100], 1],
    ['four, a pause of a second, one more', [0, 100, 100, 100, 1000], 0],
    ['each within 1000 ms of the one before', [0, 999, 999, 999, 999], 1],
    ['ten quick clicks fire twice', Array(10).fill(50), 2],
    ['a pause after four restarts the count at one', [0, 10, 10, 10, 1500, 10, 10, 10, 10], 1],
  ])('%s', (_, gaps, fired) => {
    const onFire = vi.fn();
    const gesture = createClickGesture(onFire);
    for (const gap of gaps) {
      vi.advanceTimersByTime(gap);
      gesture.click();
    }
    expect(onFire).toHaveBeenCalledTimes(fired);
  });
});

describe('user settings store', () => {
  let requests;
  let answers;
  beforeEach(() => {
    setActivePinia(createPinia());
    requests = [];
    answers = {};
    setBridge({
      $socketRequestEmit: (r) => {
        const entry = { path: r.path, data: JSON.parse(JSON.stringify(r.data)) };
        requests.push(entry);
        return answers[r.path] ? answers[r.path](entry) : Promise.resolve({ code: 0, data: {} });
      },
    });
  });

  test('a read keeps every member and fills only what a section lacks', () => {
    const read = readUserSettings({ general: { is_start_at_login: true, later_flag: 1 }, hotkey: { extra_modifier_keys: [1] }, other: { x: 1 } });
    expect(read.general).toEqual({ is_start_at_login: true, later_flag: 1, is_allow_send_usage: false, is_check_beta_update: false, is_auto_check_updates: false, is_auto_send_crash_report_in_silent: false });
    expect(read.hotkey.extra_modifier_keys).toEqual([1]);
    expect(read.hud).toEqual({ sequence_trace_show_menu: true });
    expect(read.other).toEqual({ x: 1 });
    expect(Object.keys(read).slice(0, 8)).toEqual(['meta', 'general', 'feedback', 'hotkey', 'window_binding', 'clipboard', 'cheat_sheet', 'hud']);
  });

  test('a failed read keeps the previous settings and a good one replaces them', async () => {
    const store = useUserSettingsStore();
    answers['/vle/user-settings'] = () => Promise.resolve({ code: 0, data: { general: { is_allow_send_usage: true } } });
    await store.fetch();
    for (const failed of [{ code: 500, data: { error: 'x' } }, { code: 0, data: 'nonsense' }]) {
      answers['/vle/user-settings'] = () => Promise.resolve(failed);
      await store.fetch();
      expect(store.userSettings.general.is_allow_send_usage).toBe(true);
    }
    answers['/vle/user-settings'] = () => Promise.reject(new Error('gone'));
    await store.fetch();
    expect(store.loaded).toBe(true);
    expect(store.userSettings.general.is_allow_send_usage).toBe(true);
  });

  test('nothing is saved before a good read', async () => {
    const store = useUserSettingsStore();
    answers['/vle/user-settings'] = () => Promise.resolve({ code: 500, data: {} });
    await store.fetch();
    await store.saveWithoutSideEffect();
    await store.setIsStartAtLogin(true);
    expect(requests.map((r) => r.path)).toEqual(['/vle/user-settings']);
  });

  test('saves go one at a time in order, each with the state of its own moment', async () => {
    const store = useUserSettingsStore();
    answers['/vle/user-settings'] = () => Promise.resolve({ code: 0, data: {} });
    await store.fetch();
    const pending = [];
    answers['/vle/user-settings/settings-without-side-effect'] = () => new Promise((r) => pending.push(r));
    store.userSettings.general.is_check_beta_update = true;
    store.saveWithoutSideEffect();
    store.userSettings.general.is_auto_check_updates = true;
    const last = store.saveWithoutSideEffect();
    await Promise.resolve();
    const saves = () => requests.filter((r) => r.path.endsWith('settings-without-side-effect'));
    expect(saves()).toHaveLength(1);
    pending[0]({ code: 500, data: {} });
    await vi.waitFor(() => expect(saves()).toHaveLength(2));
    pending[1]({ code: 0, data: {} });
    await last;
    expect(saves().map((r) => [r.data.general.is_check_beta_update, r.data.general.is_auto_check_updates])).toEqual([[true, false], [true, true]]);
  });
});
