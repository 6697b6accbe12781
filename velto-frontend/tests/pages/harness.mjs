// The harness of the page tests: the built pages served from 127.0.0.1 by the same fall-back
// rules and policy as the program, a headless Chromium, and a stand-in of the UI program's script
// interface and engine installed as each page's first script. Importing it registers the start
// and the end of the browser and the server with the test file's run.
//   DRAVEL_PAGES_DIST  the built pages (default: the native build's)
//   DRAVEL_SHOTS       a folder that keeps the screenshots of assertNotBlank
import { after, before } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

const dist = resolve(process.env.DRAVEL_PAGES_DIST ?? join(import.meta.dirname, '../../../build/native/velto-frontend/dist'));
const TYPES = { html: 'text/html', js: 'text/javascript', css: 'text/css', json: 'application/json', ttf: 'font/ttf', woff2: 'font/woff2', svg: 'image/svg+xml' };
const sha = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
const walk = (dir) => readdirSync(dir).flatMap((n) => (statSync(join(dir, n)).isDirectory() ? walk(join(dir, n)) : [join(dir, n)]));
const scriptHashes = walk(dist).filter((f) => f.endsWith('.js')).map((f) => sha(readFileSync(f)));

function policy(html) {
  const inline = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)]
    .filter(([, attrs, text]) => !/\bsrc\s*=/.test(attrs) && text.length > 0)
    .map(([, , text]) => sha(text));
  return ["default-src 'self' data:", "style-src 'self' 'unsafe-inline'", "connect-src 'self'", 'frame-src https://dravel.app https://*.dravel.app',
    ['script-src', "'self'", ...scriptHashes, ...inline].join(' ')].join('; ');
}

function serve(req, res) {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/\/$/, '').replace(/^\//, '') || 'index.html';
  const file = [path, `${path}.html`, `${path}/index.html`, 'index.html'].map((p) => join(dist, p)).find((p) => existsSync(p) && statSync(p).isFile());
  const body = readFileSync(file);
  const ext = file.split('.').pop();
  const headers = { 'Content-Type': TYPES[ext] ?? 'application/octet-stream' };
  if (ext === 'html') headers['Content-Security-Policy'] = policy(body.toString('utf8'));
  res.writeHead(200, headers).end(body);
}

// The UI program's script interface and the engine's answers, as a page's first script.
// `engine` maps a request path to the data of its answer (over the defaults below), or to a whole
// answer when the entry has a `code`. Requests to a path in `hang` never answer; to a path that
// `fail` maps to a message, the command rejects with that message; `delays` maps a request path
// to the milliseconds its answer takes; `__answered` lists the paths answered. `__listened` records each
// window-event registration with the number of requests sent before it. With `initGlobal`, `init`
// is also in the page global, as an activation that creates the window leaves it.
// `answers` maps a host command to what it resolves with (`{ __error: text }` rejects it);
// `globals` are page globals set before the page runs (the UI host's toast queue, say).
// `__ready` records each time the page says it is ready, with the events it listens for then;
// `held` are window events ([event, payload]) handed to the page as it says so, as the UI host
// hands over those it held for the page.
function fakeHost({ label, locale, init = null, inner = { width: 520, height: 220 }, engine = {}, hang = [], fail = {}, initGlobal = false, delays = {}, answers = {}, globals = {}, held = [] }) {
  Object.assign(window, globals);
  window.__requests = [];
  window.__answered = [];
  window.__listened = [];
  window.__ready = [];
  if (initGlobal) window.__window_init_data_from_vlb__ = { window: label, data: init };
  window.__calls = [];
  window.__opened = [];
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
  if (locale !== undefined) window.__vlb_locale__ = locale;
  const listeners = new Map();
  const answer = (request) => {
    const table = {
      '/vlb/environment': { locale: 'en-US', log_level: 'info', log_dir: '/logs', socket_port: 3000, socket_token: 'tok', app_data_dir: '/d' },
      '/vle/environment': { host_app_version: '3.1.1.0', host_app_build_number: 12478, log_level: 'info', log_dir: '/l', app_data_dir: '/a', db_dir: '/db' },
      ...engine,
    };
    const entry = table[request.path] ?? { echo: request.path };
    if (entry && typeof entry === 'object' && 'code' in entry) return { kind: entry.code === 0 ? 'Ok' : 'Err', headers: {}, data: {}, ...entry };
    return { code: 0, kind: 'Ok', headers: {}, data: entry };
  };
  window.__dravel_host__ = {
    label,
    invoke: async (cmd, args) => {
      if (cmd === 'socket_request') {
        window.__requests.push(args.request);
        if (hang.includes(args.request.path)) return new Promise(() => {});
        if (args.request.path in fail) throw new Error(fail[args.request.path]);
        const ms = delays[args.request.path];
        if (ms) await new Promise((r) => setTimeout(r, ms));
        window.__answered.push(args.request.path);
        return answer(args.request);
      }
      window.__calls.push([cmd, args]);
      if (cmd in answers) {
        const a = answers[cmd];
        if (a && typeof a === 'object' && '__error' in a) throw new Error(a.__error);
        return a;
      }
      if (cmd === 'get_window_init_data') return init;
      if (cmd === 'window_scale_factor') return 1;
      if (cmd === 'window_inner_size') return inner;
      if (cmd === 'set_window_size') inner = { width: args.width, height: args.height };
      return null;
    },
    open: async (url) => (window.__opened.push(url), null),
    listen: (event, cb) => {
      window.__listened.push([event, window.__requests.length]);
      listeners.set(event, [...(listeners.get(event) ?? []), cb]);
      return () => listeners.set(event, (listeners.get(event) ?? []).filter((c) => c !== cb));
    },
    ready: async () => {
      window.__ready.push(window.__listened.map(([event]) => event));
      if (window.__ready.length === 1) for (const [event, payload] of held) window.__dravel_host__.__emit(event, payload);
    },
    __emit: (event, payload) => (listeners.get(event) ?? []).forEach((cb) => cb(payload)),
  };
}

let server;
export let base;
export let browser;

// The server and the browser, started by a test file's run or by a script of its own (the bench).
export async function startHarness() {
  server = createServer(serve);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({ executablePath: process.env.DRAVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
}
export async function stopHarness() {
  await browser?.close();
  server?.close();
}
if (!process.env.DRAVEL_HARNESS_BY_HAND) {
  before(startHarness);
  after(stopHarness);
}

export async function open(path, { label = 'Preferences', locale, host = true, language = 'en-US', scheme = 'light', route, init, initGlobal, engine, hang, fail, delays, answers, globals, held, viewport = { width: 1120, height: 660 } } = {}) {
  const context = await browser.newContext({ locale: language, colorScheme: scheme, viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (host) await page.addInitScript(fakeHost, { label, locale, init, initGlobal, engine, hang, fail, delays, answers, globals, held });
  if (route) await page.route(route.pattern, route.handle);
  await page.goto(base + path);
  return { page, context, errors };
}

// The colours of a screenshot, counted by drawing it onto a canvas in a page of its own.
export async function colours(png) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const counted = await page.evaluate(async (data) => {
    const image = new Image();
    image.src = `data:image/png;base64,${data}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const g = canvas.getContext('2d');
    g.drawImage(image, 0, 0);
    const px = g.getImageData(0, 0, image.width, image.height).data;
    const seen = new Map();
    for (let i = 0; i < px.length; i += 4) {
      const c = (px[i] << 16) | (px[i + 1] << 8) | px[i + 2];
      seen.set(c, (seen.get(c) ?? 0) + 1);
    }
    return { total: px.length / 4, distinct: seen.size, top: Math.max(...seen.values()) };
  }, png.toString('base64'));
  await context.close();
  return counted;
}

// Not blank: text and edges give a page many colours; an empty one has one.
export async function assertNotBlank(page, name) {
  const shot = await page.screenshot({ path: process.env.DRAVEL_SHOTS ? join(process.env.DRAVEL_SHOTS, `${name}.png`) : undefined });
  const { total, distinct, top } = await colours(shot);
  assert.ok(distinct > 16 && top < total, `${name}: the screenshot is blank (${distinct} colours)`);
}

export const background = (page, selector) => page.$eval(selector, (e) => getComputedStyle(e).backgroundColor);
