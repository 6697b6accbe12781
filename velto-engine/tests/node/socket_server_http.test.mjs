// The local server's "/http" endpoint with Node's own HTTP client: a body above the limit is
// answered 413 and the client reads that answer, however it sends the body.
import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';
import { startTestServer } from '../../../test-tools/node/engine_server.mjs';

let server;
before(async () => { server = await startTestServer(); });
after(async () => { await server.stop(); });

const LIMIT = 2 * 1024 * 1024;

// POSTs `size` bytes to "/http" as fast as the connection takes them, declared up front or
// chunked, and resolves to the answer's status and body. An error before the whole answer came
// (a reset connection) rejects; errors of the still-sending request after it are expected.
function postLarge({ size, declared }) {
  return new Promise((resolve, reject) => {
    const headers = { origin: 'velto_backend', token: server.token, 'content-type': 'application/json' };
    if (declared) headers['content-length'] = String(size);
    const request = http.request({
      host: '127.0.0.1', port: server.port, path: '/http', method: 'POST', headers, agent: false,
    });
    let answered = false;
    const timer = setTimeout(() => { request.destroy(); reject(new Error('no answer within 20 s')); }, 20000);
    request.on('response', (response) => {
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => {
        answered = true;
        clearTimeout(timer);
        resolve({ status: response.statusCode, body });
        request.destroy();
      });
      response.on('error', (error) => { if (!answered) { clearTimeout(timer); reject(error); } });
    });
    request.on('error', (error) => { if (!answered) { clearTimeout(timer); reject(error); } });
    const piece = Buffer.alloc(64 * 1024, 0x20);
    let sent = 0;
    const pump = () => {
      while (sent < size && !request.destroyed) {
        sent += piece.length;
        if (!request.write(piece)) { request.once('drain', pump); return; }
      }
      if (!request.destroyed) request.end();
    };
    pump();
  });
}

for (const [name, options] of [
  ['a declared length above the limit', { size: 4 * LIMIT, declared: true }],
  ['a chunked body that grows past the limit', { size: 4 * LIMIT, declared: false }],
]) {
  test(`${name} is answered 413 and the client reads it`, async () => {
    // Several rounds: a reset loses the answer only some of the time.
    for (let round = 0; round < 5; round++) {
      const answer = await postLarge(options);
      assert.equal(answer.status, 413, `round ${round}`);
      assert.equal(answer.body, 'Failed to buffer the request body: length limit exceeded');
    }
  });
}

test('the server still answers after the refusals', async () => {
  const body = JSON.stringify({ path: '/vle/echo', method: 'GET', data: { n: 1 }, headers: {} });
  const answer = await new Promise((resolve, reject) => {
    const request = http.request({
      host: '127.0.0.1', port: server.port, path: '/http', method: 'POST', agent: false,
      headers: { origin: 'velto_backend', token: server.token, 'content-type': 'application/json' },
    }, (response) => {
      let text = '';
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, text }));
    });
    request.on('error', reject);
    request.end(body);
  });
  assert.equal(answer.status, 200);
  assert.equal(JSON.parse(answer.text).data.data.n, 1);
});
