// The local server with Node's `ws` client: refusals, answers by request_id, displacement and
// the close of a silent session.
import assert from 'node:assert/strict';
import { once } from 'node:events';
import { after, before, test } from 'node:test';
import { connect, nextMessage, refusedStatus, request, startTestServer } from '../../../test-tools/node/engine_server.mjs';

let server;
before(async () => { server = await startTestServer(['--liveness-ms', '300']); });
after(async () => { await server.stop(); });

test('a missing or wrong token or origin is refused with its status', async () => {
  const cases = [
    [{ token: server.token }, 400],
    [{ origin: 'velto_backend' }, 400],
    [{ origin: 'velto_backend', token: server.token.toUpperCase() === server.token ? 'x' : server.token.toUpperCase() }, 401],
    [{ origin: 'velto_backend', token: '' }, 401],
  ];
  for (const [headers, status] of cases) {
    const refused = await refusedStatus(server, headers);
    assert.equal(refused.status, status, JSON.stringify(headers));
    assert.equal(refused.body, '');
  }
});

test('answers carry the request_id, even out of order', async () => {
  const socket = await connect(server);
  const pinger = setInterval(() => socket.ping(), 100);  // the slow route outlasts one period
  const answers = [];
  socket.on('message', (data) => answers.push(JSON.parse(data.toString())));
  socket.send(request('/vle/slow', { n: 1 }, 41));
  socket.send(request('/vle/echo', { n: 2 }, 42));
  socket.send(request('/vle/unknown', {}, 43));
  while (answers.length < 3) await once(socket, 'message');
  assert.deepEqual(answers.map((a) => a.headers.request_id).sort(), [41, 42, 43]);
  assert.equal(answers.at(-1).headers.request_id, 41, 'the slow answer comes last');
  assert.deepEqual(answers.find((a) => a.headers.request_id === 43),
    { code: 404, kind: 'NotFound', headers: { request_id: 43 }, data: {} });
  clearInterval(pinger);
  socket.close();
});

test('a client that stops pinging is closed with code 4002', async () => {
  const socket = await connect(server);
  const started = Date.now();
  // A code of the applications' range: ws takes the close frame as it is, with no error.
  socket.on('error', (error) => assert.fail(`the close frame was refused: ${error.message}`));
  const [code, reason] = await once(socket, 'close');
  assert.equal(code, 4002);
  assert.equal(reason.toString(), 'session is dead');
  const waited = Date.now() - started;
  assert.ok(waited >= 250 && waited < 3000, `closed after ${waited} ms`);
});

test('a pinging client stays and a second client of the origin displaces it', async () => {
  const first = await connect(server);
  const pinger = setInterval(() => first.ping(), 100);
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal(first.readyState, first.OPEN, 'pings kept the session');
  first.on('error', (error) => assert.fail(`the close frame was refused: ${error.message}`));
  const closed = once(first, 'close');
  const second = await connect(server);
  const [code, reason] = await closed;
  assert.equal(code, 4001);
  assert.equal(reason.toString(), 'close the deprecated client with same name');
  clearInterval(pinger);
  second.send(request('/vle/echo', { still: 'served' }, 7));
  const answer = await nextMessage(second);
  assert.deepEqual(answer.data, { data: { still: 'served' } });
  second.close();
});
