// The start steps every window takes, the overlays' too.
import { watch } from 'vue';
import { windowLocale } from './locale.js';

export const payloadPlugin = ['payload', (app) => {
  const block = globalThis.document.getElementById('__app-data');
  app.config.globalProperties.$payload = block ? JSON.parse(block.textContent || '{}') : {};
}];

// The UI host's locale (else the browser's), with its texts alone (the runtime itself is loaded
// here, for a window that shows no texts does without it). The document says its language, so
// Chinese text takes Chinese glyph forms.
export const i18nPlugin = ['i18n', async (app) => {
  const [{ createI18n }, { default: config, loadTexts, switchLocale }] = await Promise.all([import('vue-i18n'), import('../texts/i18n.config.js')]);
  const locale = windowLocale();
  const i18n = createI18n(config(locale, { [locale]: await loadTexts(locale) }));
  app.use(i18n);
  console.log('lang inited ->', locale);
  // A locale set without its texts (not through switchLocale) goes back at once, its texts load,
  // and then it comes: nothing is shown without texts, nor does a page read texts not yet there.
  const composer = i18n.global;
  watch(
    composer.locale,
    (value, before) => {
      if (!composer.availableLocales.includes(value)) {
        composer.locale.value = before;
        switchLocale(composer, value).catch((e) => console.error('[i18n] texts of', value, 'not loaded:', e));
        return;
      }
      if (globalThis.document) globalThis.document.documentElement.lang = value;
    },
    { immediate: true, flush: 'sync' },
  );
}];
