import { defineStore } from 'pinia';
import { ref } from 'vue';

export const useAppStatusStore = defineStore('appStatus', () => {
  const isRunning = ref(true);
  return { isRunning };
});
