import { defineStore } from 'pinia';
import { ref } from 'vue';

export const useAppStatusStore = defineStore('appStatus', () => {
  const requestLogs = ref([]);
  return { requestLogs };
});
