// The bridge of this page, once the start has installed it.
import { inject } from 'vue';

export const BRIDGE_KEY = Symbol('dravel-bridge');

let installed = null;

export function setBridge(bridge) {
  installed = bridge;
}

export function useBridge() {
  return inject(BRIDGE_KEY, null) ?? installed;
}
