import { useBridge } from '../bridge/provide.js';
import { createRequestApi } from './requestApi.js';
import { useUserSettingsStore } from '../stores/userSettings.js';

export function useRequestApi() {
  const bridge = useBridge();
  return createRequestApi((request) => bridge.$socketRequestEmit(request), {
    currentUserSettings: () => useUserSettingsStore().userSettings,
  });
}
