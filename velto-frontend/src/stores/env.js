import { defineStore } from 'pinia';
import { ref } from 'vue';
import { createRequestApi } from '../api/requestApi.js';
import { useBridge } from '../bridge/provide.js';

const VLB_FIELDS = ['log_level', 'log_dir', 'socket_port', 'socket_token', 'app_data_dir'];
const VLE_FIELDS = ['host_app_version', 'host_app_build_number', 'log_level', 'log_dir', 'app_data_dir', 'db_dir'];

// The fields of `data` a record keeps; an absent or null `data` is an error.
function record(data, fields) {
  if (data === undefined || data === null) throw new Error('environment answer without data');
  return Object.fromEntries(fields.map((f) => [f, data[f]]));
}

const withoutToken = (answer) => {
  if (!answer || typeof answer !== 'object' || !answer.data || typeof answer.data !== 'object') return answer;
  const { socket_token: _hidden, ...data } = answer.data;
  return { ...answer, data };
};

export const useEnvStore = defineStore('env', () => {
  const vlfEnv = ref({ isDev: Boolean(globalThis.window?.__app_config__?.public?.isDev) });
  const vlbEnv = ref(null);
  const vleEnv = ref(null);

  async function fetch(api = null) {
    const requests = api ?? createRequestApi((r) => useBridge().$socketRequestEmit(r));
    const [vlbEnvRes, vleEnvRes] = await Promise.all([
      requests.vlb.getEnvironment(),
      requests.vle.getEnvironment(),
    ]);
    if (vlbEnvRes?.code !== 0) console.error('fetch vlbEnvRes error ->', withoutToken(vlbEnvRes));
    if (vleEnvRes?.code !== 0) console.error('fetch vleEnvRes error ->', vleEnvRes);
    console.log('vlbEnvRes, vleEnvRes ->', withoutToken(vlbEnvRes), vleEnvRes);
    vlbEnv.value = record(vlbEnvRes?.data, VLB_FIELDS);
    vleEnv.value = record(vleEnvRes?.data, VLE_FIELDS);
  }

  return { vlfEnv, vlbEnv, vleEnv, fetch };
});
