import { describe, expect, test } from 'vitest';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { BUILT_IN_WINDOWS } from '../../src/generated/vocabulary.js';
import { WINDOW_SOURCE, readWindows } from '../../tools/make-vocabulary.mjs';
import { routes } from '../../src/start/routes.js';

const table = readFileSync(new URL(`../../../${WINDOW_SOURCE}`, import.meta.url), 'utf8');
const readFrom = (text) => {
  const root = mkdtempSync(join(tmpdir(), 'windows-'));
  try {
    mkdirSync(dirname(join(root, WINDOW_SOURCE)), { recursive: true });
    writeFileSync(join(root, WINDOW_SOURCE), text);
    return readWindows(root);
  } finally {
    rmSync(root, { recursive: true });
  }
};

describe("the UI program's windows", () => {
  test.each(BUILT_IN_WINDOWS.map((w) => [w.label, w.page]))('the window %s opens a page of the routes (%s)', (_, page) => {
    expect(routes.map((r) => r.path)).toContain(page);
  });

  test('the table is read whole, or the build stops', () => {
    expect(BUILT_IN_WINDOWS.map((w) => w.label)).toEqual(expect.arrayContaining(['Preferences', 'AlertWelcome', 'Hud']));
    // A row the pattern no longer reads, and a row missing from the table.
    const unreadable = table.replace('{BuiltInWindow::Toast, "Toast",', '{BuiltInWindow::Toast, Toast,');
    expect(() => readFrom(unreadable)).toThrow(/cannot read BUILT_IN_WINDOWS \(11 rows for 12 windows\)/);
    const swapped = table.replace('{BuiltInWindow::Alert, "Alert"', '{BuiltInWindow::AlertWelcome, "Alert"');
    expect(() => readFrom(swapped)).toThrow(/cannot read BUILT_IN_WINDOWS/);
  });
});
