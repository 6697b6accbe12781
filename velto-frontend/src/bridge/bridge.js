// The pages' one way to the rest of the system: requests to the UI host's `socket_request`,
// window events from the engine, and the data the UI host hands over when it opens a window.
import { VlRequest } from '../api/request.js';
import { WINDOW_INIT_DATA_FROM_VLB, WINDOW_INIT_DATA_QUEUE, host_event } from '../api/constants.js';
import { takeFirstRead } from '../start/firstReads.js';

const pageGlobals = () => globalThis.window ?? globalThis;

export function getWindowInitDataFromVlb() {
  const stored = pageGlobals()[WINDOW_INIT_DATA_FROM_VLB];
  return stored && stored.data !== undefined && stored.data !== null ? stored.data : {};
}

export function drainWindowInitDataQueue() {
  const g = pageGlobals();
  const queued = Array.isArray(g[WINDOW_INIT_DATA_QUEUE]) ? g[WINDOW_INIT_DATA_QUEUE] : [];
  g[WINDOW_INIT_DATA_QUEUE] = [];
  return queued;
}

const wire = (request) => ({
  method: request.method,
  path: request.path,
  data: request.data,
  headers: request.headers,
});

export function createShellBridge(shell) {
  const current = () => shell.window.getCurrent();
  return {
    $shell: shell,
    $socketRequestEmit(request) {
      console.log('send socketRequestEmit ->', request);
      const wired = wire(request);
      return takeFirstRead(wired) ?? shell.core.invoke(host_event.SOCKET_REQUEST, { request: wired });
    },
    $windowListenRequest(event, handler) {
      return current().listen(event, (raw) => handler(new VlRequest(JSON.parse(raw.payload))));
    },
    $windowListenRawData(event, handler) {
      return current().listen(event, handler);
    },
    $getWindowInitDataFromVlb: getWindowInitDataFromVlb,
    $drainWindowInitDataQueue: drainWindowInitDataQueue,
  };
}

// Outside the program: "/vlb/" requests get a stand-in answer, everything else goes to the
// development server's engine proxy.
export function createDevBridge(fetchImpl = (...args) => globalThis.fetch(...args)) {
  const nothing = () => Promise.resolve(() => {});
  return {
    $shell: Object.freeze({ core: Object.freeze({ invoke: () => Promise.resolve({}) }) }),
    async $socketRequestEmit(request) {
      console.log('[dev-bridge] socketRequestEmit ->', request);
      if (String(request.path).startsWith('/vlb/')) {
        console.log('[dev-bridge] mock response for', request.path);
        return { code: 0, kind: 'Ok', data: {}, headers: {} };
      }
      const answer = await fetchImpl('/api/engine-proxy', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(wire(request)),
      });
      return answer.json();
    },
    $windowListenRequest: nothing,
    $windowListenRawData: nothing,
    $getWindowInitDataFromVlb: () => ({}),
    $drainWindowInitDataQueue: () => [],
  };
}
