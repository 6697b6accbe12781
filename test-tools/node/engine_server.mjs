// engine_server.mjs -- starts the local server's test executable (socket_test_server) and gives
// its port and token, and the `ws` client, to Node tests. Node tests run it with
// `node --test`; CTest sets DRAVEL_TEST_SERVER to the executable.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import WebSocket from 'ws';

export { WebSocket };

// Starts the server with `args` (for example ['--liveness-ms', '300']) and resolves to
// { port, token, url, stop } once it listens on 127.0.0.1. `stop()` ends it.
export async function startTestServer(args = []) {
  const program = process.env.DRAVEL_TEST_SERVER;
  if (!program) throw new Error('DRAVEL_TEST_SERVER names no test server executable');
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const timer = setTimeout(() => child.kill(), 20000);
  const [line] = await once(lines, 'line');
  clearTimeout(timer);
  const { port, token } = JSON.parse(line);
  return {
    port,
    token,
    url: `ws://127.0.0.1:${port}/ws`,
    async stop() {
      child.stdin.end();  // the server ends when its standard input closes
      if (child.exitCode === null) await once(child, 'exit');
    },
  };
}

// A `ws` client with the engine's headers; resolves once open.
export async function connect(server, { origin = 'velto_backend', token = server.token } = {}) {
  const headers = {};
  if (origin !== null) headers.origin = origin;
  if (token !== null) headers.token = token;
  const socket = new WebSocket(server.url, { headers });
  await once(socket, 'open');
  return socket;
}

// The HTTP status with which an upgrade is refused (the `ws` client's 'unexpected-response').
export function refusedStatus(server, headers) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(server.url, { headers });
    socket.on('open', () => { socket.terminate(); reject(new Error('the upgrade was accepted')); });
    socket.on('unexpected-response', (request, response) => {
      let body = '';
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => { resolve({ status: response.statusCode, body }); request.destroy(); });
    });
    socket.on('error', () => {});
  });
}

// The next text message of `socket` as JSON, or a failure after `ms`.
export function nextMessage(socket, ms = 10000) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('no message within ' + ms + ' ms')), ms);
    socket.once('message', (data) => { clearTimeout(timer); resolve(JSON.parse(data.toString())); });
  });
}

// A request envelope as the UI program sends it.
export function request(path, data = {}, requestId = 0, method = 'GET') {
  return JSON.stringify({ path, method, data, headers: { request_id: requestId } });
}
