// The bytes each window of the built pages loads, measured in headless Chromium with the pages
// tests' harness (the same server rules and stand-in host): every response a window receives until
// its page is ready and the network has gone quiet, summed per window, with the targets beside it.
//   node bench/ui_pages.mjs                   the table of bytes
//   node bench/ui_pages.mjs --shots DIR       also a screenshot of every window in both themes and
//                                             both locales, into DIR
//   node bench/ui_pages.mjs --compare A B     the pixels that differ between two such folders
//   DRAVEL_PAGES_DIST                         the built pages (default: the native build's)
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

process.env.DRAVEL_HARNESS_BY_HAND = '1';
const pages = new URL('../velto-frontend/tests/pages/', import.meta.url);
const harness = await import(new URL('harness.mjs', pages));
const { WINDOWS } = await import(new URL('windows.mjs', pages));

// Most bytes a window may load.
const LIMITS = { Toast: 150_000, 'Heads-up display': 150_000, 'Preferences: general': 450_000 };
const QUIET_MS = 400;
const READY_MS = 60000;

const slug = (name) => name.toLowerCase().replace(/[^a-z0-9]+/g, '-');

// The files a window loaded (its document included) and their decoded sizes, read from the page's
// own resource timing once its page is ready and no file has come for a while.
const loadedFiles = (page) =>
  page.evaluate(() => [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')].map((e) => [new URL(e.name).pathname, e.decodedBodySize]));

async function measure(w, { scheme = 'light', locale } = {}) {
  const { page, context, errors } = await harness.open(w.path, { ...w.options, scheme, locale });
  await page.waitForSelector(w.ready, { timeout: READY_MS });
  if (w.prepare) await w.prepare(page);
  const deadline = Date.now() + READY_MS;
  let loaded = await loadedFiles(page);
  for (let quiet = Date.now(); Date.now() - quiet < QUIET_MS; ) {
    if (Date.now() > deadline) throw new Error(`${w.name}: files still coming after ${READY_MS} ms (${loaded.length} so far)`);
    await page.waitForTimeout(50);
    const now = await loadedFiles(page);
    if (now.length !== loaded.length) quiet = Date.now();
    loaded = now;
  }
  return { page, context, errors, loaded: new Map(loaded) };
}

async function bytesTable() {
  const rows = [];
  let failed = false;
  for (const w of WINDOWS) {
    const { context, loaded } = await measure(w);
    await context.close();
    const total = [...loaded.values()].reduce((a, b) => a + b, 0);
    const limit = LIMITS[w.name];
    const verdict = limit === undefined ? '' : total <= limit ? `<= ${limit} ok` : `> ${limit} OVER`;
    if (limit !== undefined && total > limit) failed = true;
    const biggest = [...loaded].sort((a, b) => b[1] - a[1]).slice(0, 3).map(([p, n]) => `${p.replace(/^.*\//, '')} ${n}`).join(', ');
    rows.push([w.name, String(loaded.size), String(total), verdict, biggest]);
  }
  const widths = [0, 1, 2, 3].map((i) => Math.max(...rows.map((r) => r[i].length), 6));
  console.log(['window'.padEnd(widths[0]), 'files'.padStart(widths[1]), 'bytes'.padStart(widths[2]), 'target'.padEnd(widths[3]), 'largest'].join('  '));
  for (const r of rows) console.log([r[0].padEnd(widths[0]), r[1].padStart(widths[1]), r[2].padStart(widths[2]), r[3].padEnd(widths[3]), r[4]].join('  '));
  return failed;
}

async function shots(dir) {
  mkdirSync(dir, { recursive: true });
  for (const w of WINDOWS)
    for (const scheme of ['light', 'dark'])
      for (const locale of ['en-US', 'zh-CN']) {
        const { page, context } = await measure(w, { scheme, locale });
        await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation: none !important; caret-color: transparent !important; }' });
        await page.evaluate(() => document.fonts.ready.then(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))));
        await page.screenshot({ path: join(dir, `${slug(w.name)}.${scheme}.${locale}.png`) });
        await context.close();
      }
}

// The pixels that differ between the screenshots of two folders, drawn in one page.
async function compare(a, b) {
  const context = await harness.browser.newContext();
  const page = await context.newPage();
  let differ = false;
  for (const name of readdirSync(a).filter((n) => n.endsWith('.png')).sort()) {
    if (!existsSync(join(b, name))) {
      console.log(`${name}: missing in ${b}`);
      differ = true;
      continue;
    }
    const result = await page.evaluate(async ([x, y]) => {
      const load = async (data) => {
        const image = new Image();
        image.src = `data:image/png;base64,${data}`;
        await image.decode();
        const canvas = new OffscreenCanvas(image.width, image.height);
        canvas.getContext('2d').drawImage(image, 0, 0);
        return canvas.getContext('2d').getImageData(0, 0, image.width, image.height);
      };
      const [p, q] = [await load(x), await load(y)];
      if (p.width !== q.width || p.height !== q.height) return { size: `${p.width}x${p.height} vs ${q.width}x${q.height}` };
      let count = 0;
      for (let i = 0; i < p.data.length; i += 4)
        if (p.data[i] !== q.data[i] || p.data[i + 1] !== q.data[i + 1] || p.data[i + 2] !== q.data[i + 2]) count++;
      return { count, total: p.data.length / 4 };
    }, [readFileSync(join(a, name)).toString('base64'), readFileSync(join(b, name)).toString('base64')]);
    if (result.size || result.count) {
      differ = true;
      console.log(`${name}: ${result.size ?? `${result.count} of ${result.total} pixels differ`}`);
    }
  }
  await context.close();
  console.log(differ ? 'the screenshots differ' : 'the screenshots are the same');
  return differ;
}

const args = process.argv.slice(2);
await harness.startHarness();
let failed = false;
try {
  if (args[0] === '--compare') failed = await compare(args[1], args[2]);
  else {
    failed = await bytesTable();
    if (args[0] === '--shots') await shots(args[1]);
  }
} finally {
  await harness.stopHarness();
}
process.exitCode = failed ? 1 : 0;
