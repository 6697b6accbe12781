// Packs a built front-end folder into C++ source: every file Brotli-compressed (22-bit window),
// an exact-match perfect-hash index over the keys, the SHA-256 hashes of the script files and of
// each page shell's inline scripts.
//   node pack_assets.mjs <folder> <out.cpp> <function name>
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const [, , folder, outFile, fnName] = process.argv;
if (!folder || !outFile || !fnName) {
  console.error('usage: pack_assets.mjs <folder> <out.cpp> <function name>');
  process.exit(2);
}

const M64 = (1n << 64n) - 1n;
const mul = (a, b) => (a * b) & M64;

// Must match asset_hash() in asset_table.cpp.
function hashKey(key, seed) {
  let h = 0xcbf29ce484222325n ^ seed;
  for (const byte of Buffer.from(key, 'utf8')) h = mul(h ^ BigInt(byte), 0x100000001b3n);
  let z = h;
  z = mul(z ^ (z >> 30n), 0xbf58476d1ce4e5b9n);
  z = mul(z ^ (z >> 27n), 0x94d049bb133111ebn);
  z ^= z >> 31n;
  const f2 = mul(z, 0x9e3779b97f4a7c15n) >> 32n;
  return { g: z >> 32n, f1: z & 0xffffffffn, f2 };
}

const slotOf = ({ f1, f2 }, [d1, d2], n) => Number(((f1 * BigInt(d1)) % n + f2 % n + BigInt(d2)) % n);

// Displacements, one pair per five keys, such that every key lands in its own slot.
function buildIndex(keys) {
  const n = BigInt(keys.length);
  const buckets = Math.max(1, Math.ceil(keys.length / 5));
  for (let attempt = 1n; attempt < 1000n; attempt++) {
    const seed = mul(attempt, 0x2545f4914f6cdd1dn);
    const hashes = keys.map((k) => hashKey(k, seed));
    const groups = Array.from({ length: buckets }, () => []);
    hashes.forEach((h, i) => groups[Number(h.g % BigInt(buckets))].push(i));
    const order = groups.map((g, b) => b).sort((a, b) => groups[b].length - groups[a].length);
    const taken = new Array(keys.length).fill(-1);
    const disp = new Array(buckets).fill([0, 0]);
    let ok = true;
    for (const b of order) {
      const members = groups[b];
      if (members.length === 0) continue;
      let placed = false;
      for (let d1 = 0; d1 < keys.length * 4 && !placed; d1++) {
        for (let d2 = 0; d2 < keys.length && !placed; d2++) {
          const slots = members.map((i) => slotOf(hashes[i], [d1, d2], n));
          if (new Set(slots).size !== slots.length || slots.some((s) => taken[s] !== -1)) continue;
          slots.forEach((s, j) => (taken[s] = members[j]));
          disp[b] = [d1, d2];
          placed = true;
        }
      }
      if (!placed) {
        ok = false;
        break;
      }
    }
    if (ok) return { seed, disp, slots: taken };
  }
  throw new Error('no perfect hash found');
}

function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

const sha256 = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
// Inline script elements of a page: their text exactly as written between the tags.
const inlineScripts = (html) =>
  [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)]
    .filter(([, attrs, text]) => !/\bsrc\s*=/.test(attrs) && text.length > 0)
    .map(([, , text]) => text);

const files = walk(folder)
  .map((path) => ({ path, key: '/' + relative(folder, path).split(sep).join('/') }))
  .sort((a, b) => (a.key < b.key ? -1 : 1));
if (files.length === 0) throw new Error(`nothing to pack in ${folder}`);

const literal = (bytes) => {
  let out = '';
  for (let i = 0; i < bytes.length; i++) {
    if (i % 2048 === 0) out += '"\n"';
    out += '\\' + bytes[i].toString(8).padStart(3, '0');
  }
  return `"${out}"`;
};
const cppString = (text) => JSON.stringify(text);

const blobs = new Map(); // identical files share one compressed copy
const entries = files.map(({ path, key }) => {
  const raw = readFileSync(path);
  const digest = createHash('sha256').update(raw).digest('hex');
  if (!blobs.has(digest)) {
    const packed = brotliCompressSync(raw, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: 11,
        [constants.BROTLI_PARAM_LGWIN]: 22,
        [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
      },
    });
    blobs.set(digest, { name: `B${blobs.size}`, packed });
  }
  return { key, raw, blob: blobs.get(digest) };
});

const globalHashes = entries.filter((e) => e.key.endsWith('.js')).map((e) => sha256(e.raw));
const pageEntries = entries.filter((e) => e.key.endsWith('.html'));
const pageLists = new Map();
const pages = pageEntries.map((e) => {
  const hashes = inlineScripts(e.raw.toString('utf8')).map((t) => sha256(Buffer.from(t, 'utf8')));
  const id = hashes.join(' ');
  if (!pageLists.has(id)) pageLists.set(id, { name: `P${pageLists.size}`, hashes });
  return { key: e.key, list: pageLists.get(id) };
});

const assetIndex = buildIndex(entries.map((e) => e.key));
const pageIndex = buildIndex(pages.map((p) => p.key));
const dispText = (disp) => disp.map(([a, b]) => `{${a}u, ${b}u}`).join(', ');

let packedSize = 0;
let out = `// Generated by velto/assets/pack_assets.mjs from the built pages; do not edit.
#include "velto/vl_host/asset_table.hpp"

namespace velto::vl_host {

namespace {
`;
for (const { name, packed } of blobs.values()) {
  packedSize += packed.length;
  out += `constexpr char ${name}[] = ${literal(packed)};\n`;
}
out += `constexpr AssetEntry ENTRIES[] = {\n`;
for (const i of assetIndex.slots) {
  const e = entries[i];
  out += `    {${cppString(e.key)}, {${e.blob.name}, sizeof(${e.blob.name}) - 1}},\n`;
}
out += `};\nconstexpr Displacement DISPLACEMENTS[] = {${dispText(assetIndex.disp)}};\n`;
if (globalHashes.length === 0) throw new Error(`no script file in ${folder}`);
out += `constexpr std::string_view GLOBAL_HASHES[] = {\n${globalHashes.map((h) => `    ${cppString(h)},\n`).join('')}};\n`;
// An empty list is an empty span: C++ has no arrays of length zero.
for (const list of pageLists.values()) {
  if (list.hashes.length === 0) list.name = 'std::span<const std::string_view>()';
  else out += `constexpr std::string_view ${list.name}[] = {${list.hashes.map(cppString).join(', ')}};\n`;
}
out += `constexpr PageHashes PAGES[] = {\n`;
for (const i of pageIndex.slots) out += `    {${cppString(pages[i].key)}, ${pages[i].list.name}},\n`;
out += `};\nconstexpr Displacement PAGE_DISPLACEMENTS[] = {${dispText(pageIndex.disp)}};\n}  // namespace\n\n`;
out += `const AssetTable& ${fnName}() {
    static constexpr AssetTable table{
        .seed = ${assetIndex.seed}ull,
        .displacements = DISPLACEMENTS,
        .entries = ENTRIES,
        .global_hashes = GLOBAL_HASHES,
        .page_seed = ${pageIndex.seed}ull,
        .page_displacements = PAGE_DISPLACEMENTS,
        .pages = PAGES,
    };
    return table;
}

}  // namespace velto::vl_host
`;
mkdirSync(dirname(outFile), { recursive: true });
writeFileSync(outFile, out);
console.log(`packed ${entries.length} files (${blobs.size} distinct) into ${packedSize} bytes`);
