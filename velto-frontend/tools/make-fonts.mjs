// Draws the program's two small fonts: the key-symbol font and the icon font. Their glyphs are
// plain geometric outlines made here, so no font file comes from elsewhere.
import opentype from 'opentype.js';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const out = resolve(dirname(fileURLToPath(import.meta.url)), '../src/styles/generated');
const EM = 1000;

const poly = (path, points) => {
  points.forEach(([x, y], i) => (i === 0 ? path.moveTo(x, y) : path.lineTo(x, y)));
  path.close();
};
const rect = (path, x, y, w, h) => poly(path, [[x, y], [x + w, y], [x + w, y + h], [x, y + h]]);
// A hole: the same rectangle wound the other way.
const hole = (path, x, y, w, h) => poly(path, [[x, y], [x, y + h], [x + w, y + h], [x + w, y]]);
const ring = (path, x, y, w, h, t) => {
  rect(path, x, y, w, h);
  hole(path, x + t, y + t, w - 2 * t, h - 2 * t);
};

// An arrow pointing right from (0,0) in a 1000 box, turned by `turns` quarter turns.
function arrow(path, turns) {
  const pts = [[150, 440], [600, 440], [600, 250], [880, 500], [600, 750], [600, 560], [150, 560]];
  const c = 500;
  const turn = ([x, y]) => {
    let [dx, dy] = [x - c, y - c];
    for (let i = 0; i < turns; i++) [dx, dy] = [-dy, dx];
    return [c + dx, c + dy];
  };
  poly(path, pts.map(turn));
}

const glyph = (name, unicode, draw, advance = EM) => {
  const path = new opentype.Path();
  draw(path);
  return new opentype.Glyph({ name, unicode, advanceWidth: advance, path });
};

const notdef = () => new opentype.Glyph({ name: '.notdef', advanceWidth: EM, path: new opentype.Path() });

function font(family, style, glyphs) {
  return new opentype.Font({
    familyName: family,
    styleName: style,
    unitsPerEm: EM,
    ascender: 850,
    descender: -150,
    glyphs: [notdef(), ...glyphs],
  });
}

const box = (extra) => (p) => {
  ring(p, 120, 120, 760, 760, 80);
  extra(p);
};

const keySymbols = [
  [0x2190, (p) => arrow(p, 2)],
  [0x2191, (p) => arrow(p, 1)],
  [0x2192, (p) => arrow(p, 0)],
  [0x2193, (p) => arrow(p, 3)],
  [0x21a9, (p) => { poly(p, [[150, 400], [400, 200], [400, 330], [780, 330], [780, 800], [680, 800], [680, 430], [400, 430], [400, 600]]); }],
  [0x21e5, (p) => { arrow(p, 0); rect(p, 880, 200, 70, 600); }],
  [0x21e6, (p) => arrow(p, 2)],
  [0x21e7, (p) => poly(p, [[500, 900], [880, 500], [680, 500], [680, 120], [320, 120], [320, 500], [120, 500]])],
  [0x21e8, (p) => arrow(p, 0)],
  [0x21e9, (p) => arrow(p, 3)],
  [0x21ea, (p) => { poly(p, [[500, 900], [880, 540], [680, 540], [680, 300], [320, 300], [320, 540], [120, 540]]); rect(p, 320, 120, 360, 110); }],
  [0x229e, box((p) => { rect(p, 460, 250, 80, 500); rect(p, 250, 460, 500, 80); })],
  [0x2303, (p) => poly(p, [[150, 500], [500, 850], [850, 500], [760, 420], [500, 680], [240, 420]])],
  [0x2318, (p) => { ring(p, 150, 150, 250, 250, 70); ring(p, 600, 150, 250, 250, 70); ring(p, 150, 600, 250, 250, 70); ring(p, 600, 600, 250, 250, 70); ring(p, 330, 330, 340, 340, 70); }],
  [0x2325, (p) => { poly(p, [[100, 780], [380, 780], [660, 220], [900, 220], [900, 300], [710, 300], [430, 860], [100, 860]]); rect(p, 600, 780, 300, 80); }],
  [0x2326, (p) => { poly(p, [[100, 200], [650, 200], [900, 500], [650, 800], [100, 800]]); }],
  [0x232b, (p) => { poly(p, [[350, 200], [900, 200], [900, 800], [350, 800], [100, 500]]); }],
  [0x2387, box((p) => rect(p, 300, 460, 400, 80))],
  [0x2388, box((p) => rect(p, 460, 300, 80, 400))],
  [0x2389, (p) => ring(p, 150, 150, 700, 700, 80)],
  [0x238a, (p) => { ring(p, 150, 150, 700, 700, 80); rect(p, 460, 300, 80, 400); }],
  [0x238b, (p) => { ring(p, 150, 150, 700, 700, 80); arrow(p, 1); }],
  [0x23b5, (p) => { rect(p, 120, 200, 80, 300); rect(p, 120, 200, 760, 80); rect(p, 800, 200, 80, 300); }],
  [0x25c6, (p) => poly(p, [[500, 100], [900, 500], [500, 900], [100, 500]])],
  [0x2756, (p) => { poly(p, [[500, 100], [650, 250], [500, 400], [350, 250]]); poly(p, [[500, 600], [650, 750], [500, 900], [350, 750]]); poly(p, [[250, 350], [400, 500], [250, 650], [100, 500]]); poly(p, [[750, 350], [900, 500], [750, 650], [600, 500]]); }],
];

const icons = [
  ['hot-key', 0xea02, box((p) => { rect(p, 300, 300, 400, 80); rect(p, 460, 300, 80, 400); })],
  ['preferences', 0xea03, (p) => { rect(p, 150, 250, 700, 80); rect(p, 150, 460, 700, 80); rect(p, 150, 670, 700, 80); }],
  ['switches', 0xea04, (p) => { ring(p, 100, 560, 800, 300, 70); rect(p, 600, 630, 160, 160); ring(p, 100, 140, 800, 300, 70); rect(p, 240, 210, 160, 160); }],
  ['settings-wheel', 0xea05, (p) => { ring(p, 250, 250, 500, 500, 120); rect(p, 450, 100, 100, 800); rect(p, 100, 450, 800, 100); }],
  ['menu-8', 0xea0a, (p) => { for (const y of [200, 460, 720]) for (const x of [200, 720]) rect(p, x - 40, y - 40, 160, 160); }],
  ['check', 0xea0f, (p) => poly(p, [[100, 500], [200, 400], [400, 600], [800, 200], [900, 300], [400, 800]])],
  ['e-remove-1', 0xea10, (p) => rect(p, 150, 450, 700, 100)],
  ['e-add-1', 0xea11, (p) => { rect(p, 150, 450, 700, 100); rect(p, 450, 150, 100, 700); }],
  ['e-delete-1', 0xea12, (p) => { poly(p, [[150, 230], [230, 150], [850, 770], [770, 850]]); poly(p, [[770, 150], [850, 230], [230, 850], [150, 770]]); }],
  ['arrow-sm-up', 0xea13, (p) => poly(p, [[250, 400], [500, 700], [750, 400]])],
  ['arrow-sm-down', 0xea14, (p) => poly(p, [[250, 600], [750, 600], [500, 300]])],
  ['up-arrow', 0xea15, (p) => arrow(p, 1)],
  ['down-arrow', 0xea16, (p) => arrow(p, 3)],
  ['edit', 0xea17, (p) => { poly(p, [[150, 150], [350, 200], [850, 700], [700, 850], [200, 350]]); }],
  ['duplicate', 0xea18, (p) => { ring(p, 100, 100, 550, 550, 70); ring(p, 350, 350, 550, 550, 70); }],
];

mkdirSync(out, { recursive: true });
const funkey = font('dravel-funkey', 'Regular', keySymbols.map(([u, draw]) => glyph(`u${u.toString(16)}`, u, draw)));
writeFileSync(resolve(out, 'dravel-funkey.regular.ttf'), Buffer.from(funkey.toArrayBuffer()));
const iconFont = font('dravel-icons', 'Regular', icons.map(([name, u, draw]) => glyph(name, u, draw)));
writeFileSync(resolve(out, 'dravel-icons.ttf'), Buffer.from(iconFont.toArrayBuffer()));

// The same glyphs as an SVG sprite, one symbol each, for pages that draw icons as images.
const symbols = icons
  .map(([name, , draw]) => {
    const p = new opentype.Path();
    draw(p);
    // Font outlines have y up; the sprite's have y down.
    const d = p.commands
      .map((c) => (c.type === 'Z' ? 'Z' : `${c.type}${c.x} ${EM - c.y}`))
      .join('');
    return `<symbol id="dv-icon-${name}" viewBox="0 0 ${EM} ${EM}"><path d="${d}"/></symbol>`;
  })
  .join('');
writeFileSync(
  resolve(out, 'dravel-icons.svg'),
  `<svg xmlns="http://www.w3.org/2000/svg" style="display:none">${symbols}</svg>\n`,
);
