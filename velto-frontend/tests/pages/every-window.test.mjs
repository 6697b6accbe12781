// Every window's page, filled with what the engine would show, in both themes:
// - contrast: axe-core's color-contrast rule (WCAG AA: 4.5:1 for body text, 3:1 for large text);
// - keyboard reach: Tab goes through the page, and every control a mouse can use (every element
//   drawn with the pointer cursor, every button, link and field) is reached, with a focus ring
//   of 3:1 against the background behind it (the control rule of WCAG AA).
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { open } from './harness.mjs';
import { WINDOWS } from './windows.mjs';

const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function contrastFindings(page) {
  if (!(await page.evaluate(() => 'axe' in globalThis))) await page.evaluate(axe);
  return page.evaluate(async () => {
    const result = await globalThis.axe.run(document, { runOnly: ['color-contrast'], resultTypes: ['violations', 'incomplete'] });
    const line = (n, why = n.any.map((c) => c.message).join('; ')) => `${n.target.join(' ')}: ${why}`;
    // "Incomplete" are the texts axe leaves undecided. Those it measured but deems too short to be
    // sure of (a line number, an icon glyph) are held to the rule for controls, 3:1; those it could
    // not measure (a fixed column beside the page) are measured here against the nearest opaque
    // background: 4.5:1, or 3:1 for large text.
    const rgba = (c) => (c.match(/[\d.]+/g) ?? []).map(Number);
    const lum = ([r, g, b]) => [r, g, b].map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
    const ratio = (x, y) => {
      const [hi, lo] = [lum(x), lum(y)].sort((p, q) => q - p);
      return (hi + 0.05) / (lo + 0.05);
    };
    const behind = (e) => {
      for (let n = e; n; n = n.parentElement) {
        const [r, g, b, al = 1] = rgba(getComputedStyle(n).backgroundColor);
        if (al > 0.5) return [r, g, b];
      }
      return [255, 255, 255];
    };
    const ownRatio = (e) => {
      const s = getComputedStyle(e);
      const bg = behind(e);
      let [r, g, b, al = 1] = rgba(s.color);
      for (let n = e; n; n = n.parentElement) al *= Number(getComputedStyle(n).opacity);
      const fg = [r, g, b].map((v, i) => v * al + bg[i] * (1 - al));
      const size = parseFloat(s.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(s.fontWeight) >= 700);
      return { value: ratio(fg, bg), needed: large ? 3 : 4.5 };
    };
    const measured = (n) => n.any.find((c) => typeof c.data?.contrastRatio === 'number' && c.data.contrastRatio > 0);
    const undecided = result.incomplete.flatMap((rule) => rule.nodes).flatMap((n) => {
      const m = measured(n);
      if (m) return m.data.contrastRatio < 3 ? [line(n)] : [];
      const e = document.querySelector(n.target.join(' '));
      if (!e) return [line(n)];
      const own = ownRatio(e);
      return own.value < own.needed ? [line(n, `contrast ${own.value.toFixed(2)} (measured here), needs ${own.needed}`)] : [];
    });
    return { violations: result.violations.flatMap((rule) => rule.nodes.map((n) => line(n))), undecided };
  });
}

// In the page: the controls a mouse can use, each named by a path of tags and classes.
const listControls = () => {
  const name = (e) => `${e.tagName.toLowerCase()}${[...e.classList].slice(0, 2).map((c) => `.${c}`).join('')}${e.dataset.action ? `[${e.dataset.action}]` : ''}`;
  const visible = (e) => {
    const r = e.getBoundingClientRect();
    const s = getComputedStyle(e);
    return r.width > 0 && r.height > 0 && s.visibility !== 'hidden' && s.display !== 'none';
  };
  const isControl = (e) =>
    e.matches('a[href], button:not([disabled]), input:not([disabled]), select, textarea, summary, [contenteditable="true"], [tabindex]:not([tabindex="-1"])') ||
    (getComputedStyle(e).cursor === 'pointer' && !(e.parentElement && getComputedStyle(e.parentElement).cursor === 'pointer'));
  const all = [...document.body.querySelectorAll('*')].filter((e) => isControl(e) && visible(e) && !e.closest('[inert], [aria-hidden="true"]'));
  globalThis.__controls = all;
  return all.map(name);
};

// In the page: what has the focus, whether it is (or holds, or sits in) each control, and its ring.
const focusState = () => {
  const f = document.activeElement;
  if (!f || f === document.body) return null;
  const hidden = (e) => {
    const r = e.getBoundingClientRect();
    return r.width < 2 || r.height < 2 || Number(getComputedStyle(e).opacity) === 0;
  };
  // A visually hidden field (a kit's check box) shows its ring on the box drawn after it.
  const ring = hidden(f) && f.nextElementSibling ? f.nextElementSibling : f;
  const s = getComputedStyle(ring);
  const rgb = (c) => (c.match(/[\d.]+/g) ?? []).map(Number);
  const background = (e) => {
    for (let n = e; n; n = n.parentElement) {
      const [r, g, b, a = 1] = rgb(getComputedStyle(n).backgroundColor);
      if (a > 0.5) return [r, g, b];
    }
    return rgb(getComputedStyle(document.documentElement).backgroundColor).slice(0, 3);
  };
  const lum = ([r, g, b]) => [r, g, b].map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const ratio = (a, b) => {
    const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) >= 1;
  const contrast = outline ? ratio(rgb(s.outlineColor).slice(0, 3), background(ring.parentElement ?? ring)) : 0;
  const reached = (globalThis.__controls ?? []).map((c) => c === f || c.contains(f) || f.contains(c));
  return { tag: f.tagName, editable: f.isContentEditable, reached, outline, contrast: Math.round(contrast * 100) / 100, where: `${f.tagName.toLowerCase()}.${[...f.classList].join('.')}` };
};

async function tabThrough(page) {
  const controls = await page.evaluate(listControls);
  const reached = controls.map(() => false);
  const rings = [];
  let first = null;
  for (let i = 0; i < controls.length * 2 + 12; i++) {
    const before = await page.evaluate(focusState);
    // A code editor keeps Tab for indenting: Escape first lets the next Tab leave it.
    if (before?.editable || before?.tag === 'TEXTAREA') await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    const state = await page.evaluate(focusState);
    if (!state) continue;
    if (first === state.where && i > 0 && reached.every(Boolean)) break;
    first ??= state.where;
    state.reached.forEach((r, n) => (reached[n] ||= r));
    if (!state.editable && (!state.outline || state.contrast < 3)) rings.push(`${state.where}: ${state.outline ? `ring contrast ${state.contrast}` : 'no focus ring'}`);
  }
  return { missed: controls.filter((_, n) => !reached[n]), rings: [...new Set(rings)] };
}

describe('every window: contrast in both themes, and every control reached by the keyboard with a focus ring', () => {
  for (const w of WINDOWS) {
    test(w.name, { timeout: 180000 }, async () => {
      const { page, context } = await open(w.path, { ...w.options, scheme: 'light' });
      await page.waitForSelector(w.ready);
      if (w.prepare) await w.prepare(page);
      // Colour transitions would be read half way.
      await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; animation-duration: 0s !important; }' });
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const { violations, undecided } = await contrastFindings(page);
        assert.deepEqual(violations, [], `${w.name} in the ${scheme} theme`);
        assert.deepEqual(undecided, [], `${w.name} in the ${scheme} theme: not decided`);
        const { missed, rings } = await tabThrough(page);
        assert.deepEqual(missed, [], `${w.name} (${scheme}): controls the keyboard does not reach`);
        assert.deepEqual(rings, [], `${w.name} (${scheme}): focus rings`);
        await page.evaluate(() => document.activeElement?.blur());
      }
      await context.close();
    });
  }
});
