// The engine's own routes over the real local server with Node's `ws` client: the keymap's
// status after a broken edit on disk, and a settings save read back, also after a restart.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, test } from 'node:test';
import { connect, nextMessage, request, startTestServer } from '../../../test-tools/node/engine_server.mjs';

const data = mkdtempSync(join(tmpdir(), 'dravel-routes-'));
const config = join(data, 'config');
mkdirSync(config);
process.env.DRAVEL_CONFIG_DIR = config;
after(() => rmSync(data, { recursive: true, force: true }));

const GOOD = '{"version": "1.0", "layers": [{"id": "base", "activation": {"type": "base"}, ' +
  '"on_miss": "pass_to_os", "bindings": {}}]}';

// One request and its answer, with pings going so the session stays.
async function call(socket, path, method = 'GET', data = {}) {
  const id = Math.floor(Math.random() * 1e9);
  const answer = nextMessage(socket);
  socket.send(request(path, data, id, method));
  const got = await answer;
  assert.equal(got.headers.request_id, id);
  return got;
}

async function session() {
  const server = await startTestServer(['--data', data]);
  const socket = await connect(server);
  const pinger = setInterval(() => socket.ping(), 500);
  return {
    socket,
    async stop() {
      clearInterval(pinger);
      socket.close();
      await server.stop();
    },
  };
}

test('the status follows a broken edit on disk and keeps the last good keymap', async () => {
  writeFileSync(join(config, 'keymap.jsonc'), GOOD);
  const { socket, stop } = await session();
  try {
    const before = await call(socket, '/vle/config/status');
    assert.equal(before.code, 0);
    assert.equal(before.data.health, 'ok');
    assert.deepEqual(before.data.effective_config, { kind: 'user_keymap', label: 'keymap.jsonc' });

    writeFileSync(join(config, 'keymap.jsonc'), '{ "version": "1.0", "layers": [ ');
    let status;
    for (let i = 0; i < 100; i++) {
      status = await call(socket, '/vle/config/status');
      if (status.data.health === 'error') break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(status.data.health, 'error');
    assert.ok(status.data.config_error.length > 0);
    assert.deepEqual(status.data.effective_config,
      { kind: 'last_good_user_keymap', label: 'Last valid keymap' });
    assert.equal(status.data.layers.total, 1, 'the last good keymap stays in use');
  } finally {
    await stop();
  }
});

test('a settings save is answered, read back and kept by the store', async () => {
  let { socket, stop } = await session();
  let saved;
  try {
    const settings = (await call(socket, '/vle/user-settings')).data;
    settings.general.is_check_beta_update = !settings.general.is_check_beta_update;
    const answer = await call(socket, '/vle/user-settings/settings-without-side-effect', 'PUT', settings);
    assert.deepEqual(answer, { code: 0, kind: 'Ok', headers: answer.headers, data: {} });
    saved = (await call(socket, '/vle/user-settings')).data;
    assert.deepEqual(saved, settings);
  } finally {
    await stop();
  }
  ({ socket, stop } = await session());
  try {
    assert.deepEqual((await call(socket, '/vle/user-settings')).data, saved);
  } finally {
    await stop();
  }
});
