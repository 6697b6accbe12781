// The keymap state of a window: the keymap, its paths, its status and the active layers. The
// bridge's listeners drive it from the engine's pushes; no operation throws.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { createRequestApi } from '../api/requestApi.js';
import { useBridge } from '../bridge/provide.js';
import { parseConfigResponse } from '../keymap/model.js';

export const useConfigStore = defineStore('config', () => {
  const config = ref(null);
  const source = ref(null);
  const configPaths = ref(null);
  const loading = ref(true);
  const error = ref(null);
  // What of the engine's last keymap answer the page model could not read: the keymap itself may
  // be fine (its state is the engine's `error`), only this window cannot show that part.
  const unreadable = ref(null);
  const configStatus = ref(null);
  const activeLayerIds = ref([]);
  // Counts the engine's reload pushes, so a window follows a reload even when the keymap it reads
  // afterwards is unchanged or cannot be read.
  const reloads = ref(0);
  const hasConfig = computed(() => config.value !== null);
  const layers = computed(() => config.value?.layers ?? []);
  const api = () => createRequestApi((r) => useBridge().$socketRequestEmit(r)).vle;

  async function fetchConfig() {
    loading.value = true;
    error.value = null;
    try {
      const res = await api().getConfig();
      if (res?.code !== 0) {
        console.error('[configStore] fetchConfig failed:', res);
        error.value = `Failed to fetch config: ${res?.kind}`;
        return;
      }
      let parsed;
      try {
        parsed = parseConfigResponse(res.data);
      } catch (e) {
        console.error('[configStore] fetchConfig cannot read the keymap:', e);
        unreadable.value = e.message;
        return;
      }
      unreadable.value = null;
      config.value = parsed.config;
      source.value = parsed.source;
    } catch (e) {
      console.error('[configStore] fetchConfig error:', e);
      error.value = String(e);
    } finally {
      loading.value = false;
    }
  }

  async function fetchConfigPaths() {
    try {
      const res = await api().getConfigPaths();
      if (res?.code !== 0) {
        console.error('[configStore] fetchConfigPaths failed:', res);
        return;
      }
      configPaths.value = res.data;
    } catch (e) {
      console.error('[configStore] fetchConfigPaths error:', e);
    }
  }

  async function fetchConfigStatus() {
    try {
      const res = await api().getConfigStatus();
      if (res?.code !== 0 || !res.data) return;
      configStatus.value = res.data;
      error.value = res.data.config_error ?? null;
    } catch (e) {
      console.error('[configStore] fetchConfigStatus error:', e);
    }
  }

  async function fetchLayerStack() {
    try {
      const res = await api().getLayerStack();
      if (res?.code !== 0 || !res.data) return;
      activeLayerIds.value = Array.isArray(res.data.active) ? res.data.active : [];
    } catch (e) {
      console.error('[configStore] fetchLayerStack error:', e);
    }
  }

  async function onConfigReloaded() {
    reloads.value += 1;
    await fetchConfig();
    await fetchConfigStatus();
  }

  const onLayerChanged = () => fetchLayerStack();

  async function post(name, request) {
    try {
      const res = await request();
      if (res?.code !== 0) console.error(`[configStore] ${name} failed:`, res);
    } catch (e) {
      console.error(`[configStore] ${name} error:`, e);
    }
  }
  const openInEditor = () => post('openInEditor', () => api().openConfigInEditor());
  const revealInFinder = () => post('revealInFinder', () => api().revealConfigInFinder());

  return {
    config,
    source,
    configPaths,
    loading,
    error,
    unreadable,
    configStatus,
    activeLayerIds,
    reloads,
    hasConfig,
    layers,
    fetchConfig,
    fetchConfigPaths,
    fetchConfigStatus,
    fetchLayerStack,
    onConfigReloaded,
    onLayerChanged,
    openInEditor,
    revealInFinder,
  };
});
