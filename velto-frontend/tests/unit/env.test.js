import { beforeEach, expect, test, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { useEnvStore } from '../../src/stores/env.js';

const ENGINE = { host_app_version: '3.1.1.0', host_app_build_number: 12478, log_level: 'info', log_dir: '/l', app_data_dir: '/a', db_dir: '/d', extra: 1 };
const HOST = { locale: 'en-US', host_app_version: '3.1.1.0', log_level: 'info', log_dir: '/hl', socket_port: 3000, socket_token: 'secret-token', app_data_dir: '/ha' };
const api = (vlb, vle) => ({ vlb: { getEnvironment: vlb }, vle: { getEnvironment: vle } });

beforeEach(() => setActivePinia(createPinia()));

test('both records keep their own fields, and the token is never logged', async () => {
  const log = vi.spyOn(console, 'log').mockImplementation(() => {});
  const env = useEnvStore();
  expect(env.vlfEnv).toEqual({ isDev: false });
  await env.fetch(api(async () => ({ code: 0, data: HOST }), async () => ({ code: 0, data: ENGINE })));
  expect(env.vlbEnv).toEqual({ log_level: 'info', log_dir: '/hl', socket_port: 3000, socket_token: 'secret-token', app_data_dir: '/ha' });
  expect(env.vleEnv).toEqual({ host_app_version: '3.1.1.0', host_app_build_number: 12478, log_level: 'info', log_dir: '/l', app_data_dir: '/a', db_dir: '/d' });
  expect(JSON.stringify(log.mock.calls)).not.toContain('secret-token');
  log.mockRestore();
});

test('a non-zero code is logged and the records are still built', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  const env = useEnvStore();
  await env.fetch(api(async () => ({ code: 404, kind: 'NotFound', data: {} }), async () => ({ code: 0, data: ENGINE })));
  expect(error.mock.calls[0][0]).toBe('fetch vlbEnvRes error ->');
  expect(env.vlbEnv).toEqual({ log_level: undefined, log_dir: undefined, socket_port: undefined, socket_token: undefined, app_data_dir: undefined });
  expect(env.vleEnv.db_dir).toBe('/d');
  vi.restoreAllMocks();
});

test('a failed request rejects and changes neither record; absent data rejects at that record', async () => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const env = useEnvStore();
  await env.fetch(api(async () => ({ code: 0, data: HOST }), async () => ({ code: 0, data: ENGINE })));
  await expect(env.fetch(api(async () => ({ code: 0, data: { log_dir: 'new' } }), () => Promise.reject(new Error('gone'))))).rejects.toThrow('gone');
  expect(env.vlbEnv.log_dir).toBe('/hl');
  await expect(env.fetch(api(async () => ({ code: 500, data: null }), async () => ({ code: 0, data: { db_dir: 'new' } })))).rejects.toThrow();
  expect(env.vlbEnv.log_dir).toBe('/hl');
  expect(env.vleEnv.db_dir).toBe('/d');
  vi.restoreAllMocks();
});
