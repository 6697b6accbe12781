// The engine's user settings as the preferences pages edit them.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export const useUserSettingsStore = defineStore('userSettings', () => {
  const userSettings = ref({});
  return { userSettings };
});
