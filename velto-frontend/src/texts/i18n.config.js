// Options of the translation runtime: the texts of the locales loaded so far (a window loads its
// own locale's alone; `switchLocale` loads another when the window turns to it), no fallback
// between them.
import { SupportedLanguage } from '../api/constants.js';

const LOADERS = {
  [SupportedLanguage.en_US]: () => import('./en-US.js'),
  [SupportedLanguage.zh_CN]: () => import('./zh-CN.js'),
};

// The texts of one locale (en-US for a locale that is not ours).
export async function loadTexts(locale) {
  const { default: texts } = await (LOADERS[locale] ?? LOADERS[SupportedLanguage.en_US])();
  return texts;
}

export default function i18nConfig(locale = SupportedLanguage.en_US, messages = {}) {
  return {
    legacy: false,
    locale,
    fallbackLocale: false,
    missingWarn: false,
    fallbackWarn: false,
    // Some texts carry small mark-up on purpose; values put into them are escaped by the pages.
    warnHtmlMessage: false,
    messages,
  };
}

// Turns the runtime's composer to `locale`, its texts loaded first when they are not yet.
export async function switchLocale(composer, locale) {
  if (!composer.availableLocales.includes(locale)) composer.setLocaleMessage(locale, await loadTexts(locale));
  composer.locale.value = locale;
}
