// Texts without the translation runtime, for an overlay window that shows a few: a locale's part
// of the text table that the build turned into plain parts (see `?only=` in vite.config.js), read
// through `tdv` as the pages read the runtime's texts.
import { inject } from 'vue';
import { windowLocale } from '../start/locale.js';
import { SupportedLanguage } from '../api/constants.js';

const TEXTS = Symbol('small texts');

// A text is a string, or its parts: strings and the placeholders `{ name }` they take.
export function makeSmallTranslator(table) {
  const t = (key, values = {}) => {
    const text = key.split('.').reduce((node, k) => (node && typeof node === 'object' && !Array.isArray(node) ? node[k] : undefined), table);
    if (typeof text === 'string') return text;
    // A missing text shows its key, as the translation runtime does.
    if (!Array.isArray(text)) return key;
    return text.map((p) => (typeof p === 'string' ? p : String(values[p.name] ?? ''))).join('');
  };
  return { tdv: (key, values) => t(`dravel.${key}`, values) };
}

// The start step: the UI host's locale (else the browser's) and its texts, the en-US ones for a
// locale that is not ours. The document says its language, so Chinese text takes Chinese glyph
// forms.
export const smallTextsPlugin = (loaders) => [
  'texts',
  async (app) => {
    const locale = windowLocale();
    const { default: table } = await (loaders[locale] ?? loaders[SupportedLanguage.en_US])();
    app.provide(TEXTS, makeSmallTranslator(table));
    if (globalThis.document) globalThis.document.documentElement.lang = locale;
  },
];

export const useSmallTexts = () => inject(TEXTS);
