// The reads a window's frame waits for before it shows its page, sent as the document starts: the
// engine answers while the start's modules load and run, where the frame would send them once
// mounted and then wait. The page's first request of the same method, path, data and headers
// takes the answer, once; any later one (a retry) is sent as usual.
import { hostGlobal } from '../shell/host.js';

// By layout: the Preferences frame's settings and the two environments (layouts/preferences.vue).
const FIRST_READS = { preferences: ['/vle/user-settings', '/vlb/environment', '/vle/environment'] };

const sent = new Map();
const keyOf = ({ method, path, data, headers }) => JSON.stringify([method, path, data, headers]);

export function sendFirstReads(layout) {
  const host = hostGlobal();
  if (!host) return; // outside the program the development bridge answers
  for (const path of FIRST_READS[layout] ?? []) {
    const request = { method: 'GET', path, data: {}, headers: {} };
    const answer = new Promise((resolve) => resolve(host.invoke('socket_request', { request })));
    answer.catch(() => {}); // a failed read is its taker's to report
    sent.set(keyOf(request), answer);
  }
}

// The answer to a read like `request` sent at the start, if one was and is not taken yet.
export function takeFirstRead(request) {
  const key = keyOf(request);
  const answer = sent.get(key);
  sent.delete(key);
  return answer;
}
