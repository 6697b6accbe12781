import { SupportedLanguage } from '../api/constants.js';

const AVAILABLE = Object.values(SupportedLanguage);

// The UI host's locale when it set one; else the browser language when it is one of ours.
export function chooseLocale(hostLocale, browserLanguage) {
  const fallback = AVAILABLE.includes(browserLanguage) ? browserLanguage : SupportedLanguage.en_US;
  return typeof hostLocale === 'string' && hostLocale !== '' ? hostLocale : fallback;
}

// The locale of this window's texts.
export const windowLocale = () => chooseLocale(globalThis.window?.__vlb_locale__, globalThis.navigator?.language);
