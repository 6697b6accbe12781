// The keymap state of a window. The keymap pages extend it; the bridge's listeners call these
// three on the engine's pushes.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { createRequestApi } from '../api/requestApi.js';
import { useBridge } from '../bridge/provide.js';

export const useConfigStore = defineStore('config', () => {
  const config = ref(null);
  const configStatus = ref(null);
  const layerStack = ref(null);
  const api = () => createRequestApi((r) => useBridge().$socketRequestEmit(r));

  async function take(name, request, target, pick = (data) => data) {
    try {
      const answer = await request();
      if (answer?.code !== 0) {
        console.error(`[configStore] ${name} failed:`, answer);
        return;
      }
      target.value = pick(answer.data);
    } catch (e) {
      console.error(`[configStore] ${name} error:`, e);
    }
  }

  const fetchConfig = () => take('fetchConfig', () => api().vle.getConfig(), config, (d) => d?.config ?? null);
  const fetchConfigStatus = () => take('fetchConfigStatus', () => api().vle.getConfigStatus(), configStatus);
  const onLayerChanged = () => take('onLayerChanged', () => api().vle.getLayerStack(), layerStack);
  async function onConfigReloaded() {
    await fetchConfig();
    await fetchConfigStatus();
  }

  return { config, configStatus, layerStack, fetchConfig, fetchConfigStatus, onConfigReloaded, onLayerChanged };
});
