// The engine's user settings as the preferences pages edit them. The store holds the whole object
// the engine answered, members the pages do not show included, and sends it back as it is: a
// save must not drop fields (2.x scheme members, `extra_modifier_keys`, fields of later engines).
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { createRequestApi } from '../api/requestApi.js';
import { useBridge } from '../bridge/provide.js';

// What the store holds before the first good read; the frame waits for the read.
export const PLACEHOLDER_SETTINGS = Object.freeze({
  meta: {
    host_app_version_first_launch: '',
    host_app_version_last_launch: '',
    time_first_launch: '',
    time_last_launch: '',
    launched_times: 0,
    is_develop_mode: false,
    latest_crash_report_get_on_app_launch: '',
    latest_crash_report_get_on_feedback_send: '',
  },
  general: {
    is_start_at_login: false,
    is_allow_send_usage: false,
    is_check_beta_update: false,
    is_auto_check_updates: false,
    is_auto_send_crash_report_in_silent: false,
  },
  feedback: { username: '', email: '' },
  hotkey: { active_key_scheme_names: [], custom_key_schemes: [], built_in_key_schemes: [] },
  window_binding: { is_launch_app_without_confirmation: false },
  clipboard: { max_history_size: 0, thumbnail_width: 0, thumbnail_height: 0 },
  cheat_sheet: { is_window_pined: false, is_close_on_caps_up: false, hidden_grounps: [] },
  hud: { sequence_trace_show_menu: true },
});

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The settings of an answer: every member as received, a missing section or field of a known
// section filled from the placeholder (a loaded object without `hud` shows the menu), the eight
// sections first and in their order.
export function readUserSettings(data) {
  if (!isObject(data)) throw new Error(`settings answer is not an object: ${JSON.stringify(data)}`);
  const copy = structuredClone(data);
  const sections = Object.fromEntries(
    Object.entries(PLACEHOLDER_SETTINGS).map(([name, fields]) => [
      name,
      { ...structuredClone(fields), ...(isObject(copy[name]) ? copy[name] : {}) },
    ]),
  );
  return { ...sections, ...Object.fromEntries(Object.entries(copy).filter(([k]) => !(k in sections))) };
}

export const useUserSettingsStore = defineStore('userSettings', () => {
  const userSettings = ref(structuredClone(PLACEHOLDER_SETTINGS));
  // True once a read succeeded: before that the store holds placeholders, which must never be
  // saved over the user's settings.
  const loaded = ref(false);
  // What the last failed read said, for the window to show; null after a good read.
  const readError = ref(null);
  const emit = (r) => useBridge().$socketRequestEmit(r);
  let saving = Promise.resolve();
  console.log('user settings store setup, userSettings ->', userSettings.value);

  async function fetch() {
    try {
      const res = await createRequestApi(emit).vle.getUserSettings();
      console.log('user settings res ->', res);
      if (res?.code !== 0) {
        console.error('[userSettings] fetch failed:', res);
        readError.value = [res?.code, res?.kind, res?.data?.error ?? res?.data?.message].filter((p) => p !== undefined && p !== null && p !== '').join(' ');
        return;
      }
      const read = readUserSettings(res.data);
      console.log('HotkeySettings data ->', read.hotkey);
      userSettings.value = read;
      loaded.value = true;
      readError.value = null;
    } catch (e) {
      console.error('[userSettings] fetch error:', e);
      readError.value = e?.message ?? String(e);
    }
  }

  // One whole-settings save with the state of this moment. Saves go out one after another in the
  // order they were asked for, each once the previous one is answered, so an older one never
  // lands after a newer one.
  function saveWithoutSideEffect() {
    if (!loaded.value) {
      console.error('[userSettings] save skipped: the settings were never read');
      return saving;
    }
    const body = JSON.parse(JSON.stringify(userSettings.value));
    const api = createRequestApi(emit, { currentUserSettings: () => body });
    saving = saving.then(() =>
      Promise.resolve(api.vle.updateUserSettingsWithoutSideEffect()).catch((e) =>
        console.error('[userSettings] save error:', e),
      ),
    );
    return saving;
  }

  async function setIsStartAtLogin(value) {
    if (!loaded.value) {
      console.error('[userSettings] start-at-login change skipped: the settings were never read');
      return;
    }
    try {
      await createRequestApi(emit).vle.setIsStartAtLogin(Boolean(value));
    } catch (e) {
      console.error('[userSettings] setIsStartAtLogin error:', e);
    }
  }

  return { userSettings, loaded, readError, fetch, saveWithoutSideEffect, setIsStartAtLogin };
});
