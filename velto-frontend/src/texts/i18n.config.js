// Options of the translation runtime: both locales, their texts, no fallback between them.
import enUS from './en-US.js';
import zhCN from './zh-CN.js';
import { SupportedLanguage } from '../api/constants.js';

export default function i18nConfig() {
  return {
    legacy: false,
    locale: SupportedLanguage.en_US,
    availableLocales: Object.values(SupportedLanguage),
    fallbackLocale: false,
    missingWarn: false,
    fallbackWarn: false,
    // Some texts carry small mark-up on purpose; values put into them are escaped by the pages.
    warnHtmlMessage: false,
    messages: { [SupportedLanguage.en_US]: enUS, [SupportedLanguage.zh_CN]: zhCN },
  };
}
