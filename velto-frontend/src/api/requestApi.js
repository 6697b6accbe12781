// The pages' request vocabulary: each function builds one request, sends it and hands back the
// answer unchanged (callers test `code`).
import { RequestMethod, VlRequest } from './request.js';

const { GET, PUT, POST, DELETE } = RequestMethod;

export function createRequestApi(emit, { currentUserSettings = () => ({}), writeConfig = (c) => c } = {}) {
  const send = (method, path, data) => emit(new VlRequest({ method, path, data }));
  const call = (method, path) => () => send(method, path);
  const preferences = (path) => () => send(PUT, path, { window: 'Preferences' });

  const vlb = {
    getEnvironment: call(GET, '/vlb/environment'),
    healthCheck: call(GET, '/vlb/health-check'),
    exit: call(PUT, '/vlb/exit'),
    window: {
      preferences: {
        minimize: preferences('/vlb/window/minimize'),
        activate: preferences('/vlb/window/activate'),
      },
    },
    test0: call(PUT, '/vlb/test-0'),
    test1: call(PUT, '/vlb/test-1'),
    test2: call(PUT, '/vlb/test-2'),
  };

  const vle = {
    websocketConnect: call(GET, '/vle/ws-connect'),
    getConfig: call(GET, '/vle/config'),
    getConfigPaths: call(GET, '/vle/config/paths'),
    getConfigStatus: call(GET, '/vle/config/status'),
    getLayerStack: call(GET, '/vle/layer-stack'),
    putConfig: (config) => send(PUT, '/vle/config', writeConfig(config)),
    getConfigRaw: call(GET, '/vle/config/raw'),
    putConfigRaw: (content) => send(PUT, '/vle/config/raw', { content }),
    openConfigInEditor: call(POST, '/vle/config/open-in-editor'),
    revealConfigInFinder: call(POST, '/vle/config/reveal-in-finder'),
    getEnvironment: call(GET, '/vle/environment'),
    getUserSettings: call(GET, '/vle/user-settings'),
    updateUserSettingsWithoutSideEffect: () =>
      send(PUT, '/vle/user-settings/settings-without-side-effect', currentUserSettings()),
    setIsStartAtLogin: (value) =>
      send(PUT, '/vle/user-settings/general/is-start-at-login', { is_start_at_login: value }),
    checkUpdate: call(PUT, '/vle/check-updates'),
    checkAvailableUpdates: call(PUT, '/vle/check-available-updates'),
    updater: {
      install: (updateInfo) => send(PUT, '/vle/updater/install', { update_info: updateInfo }),
      quit: call(PUT, '/vle/updater/quit'),
      getCheckState: call(GET, '/vle/updater/check-state'),
    },
    setHotkeySettings: (settings) => send(PUT, '/vle/user-settings/hotkey', settings),
    setActiveHotkeyScheme: (nameId) =>
      send(PUT, '/vle/user-settings/hotkey/active-key-scheme', { name_id: nameId }),
    setCustomHotkeyScheme: (originNameId, scheme) => {
      console.log('setCustomHotkeyScheme 1212 START ->', originNameId, scheme);
      return send(PUT, '/vle/user-settings/hotkey/set-custom-key-scheme', {
        origin_name_id: originNameId,
        scheme,
      });
    },
    appendCustomHotkeyScheme: (scheme) =>
      send(POST, '/vle/user-settings/hotkey/append-custom-key-scheme', { scheme }),
    removeCustomHotkeyScheme: (nameId) =>
      send(DELETE, '/vle/user-settings/hotkey/remove-custom-key-scheme', { name_id: nameId }),
    postFeedback: (form) => send(POST, '/vle/user-feedback', form),
    keyset: {
      recordingStart: call(PUT, '/vle/keyset/recording-start'),
      recordingStop: call(PUT, '/vle/keyset/recording-stop'),
    },
    utils: {
      showToast: (msg, durationSecs) =>
        send(PUT, '/vle/utils/show-toast', { msg, duration_secs: durationSecs }),
    },
  };

  return { vlb, vle };
}
