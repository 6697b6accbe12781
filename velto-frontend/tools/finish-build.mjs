// Copies the page shell to every route's folder and to the two fall-back pages, so each page path
// is served the same document, and the overlays' shell to the overlays' folders in its place;
// puts the generated keymap schema where the editor fetches it.
import { copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { routes } from '../src/start/routes.js';
import { KEYMAP_SCHEMA_PATH } from '../src/generated/vocabulary.js';

const outDir = resolve(process.argv[2] || 'dist');
const shell = resolve(outDir, 'index.html');
const overlayShell = resolve(outDir, 'overlay.html');
for (const name of ['200.html', '404.html']) copyFileSync(shell, resolve(outDir, name));
for (const { path, meta } of routes) {
  if (path === '/') continue;
  mkdirSync(resolve(outDir, `.${path}`), { recursive: true });
  copyFileSync(meta.start === 'overlay' ? overlayShell : shell, resolve(outDir, `.${path}/index.html`));
}
rmSync(overlayShell);

const schema = resolve(outDir, `.${KEYMAP_SCHEMA_PATH}`);
mkdirSync(dirname(schema), { recursive: true });
copyFileSync(resolve(import.meta.dirname, '../src/generated/keymap.schema.json'), schema);
