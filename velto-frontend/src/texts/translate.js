// The translators pages use, over the translation runtime's global composer.
import { escapeHtml } from '../util/html.js';

export function makeTranslators(composer) {
  const i18nPrefixT = (prefix) => (key, values) =>
    values === undefined ? composer.t(`${prefix}.${key}`) : composer.t(`${prefix}.${key}`, values);
  const tdv = i18nPrefixT('dravel');
  const tdvWithColon = (key) => tdv(key) + tdv('punctuation.colon');
  // For texts shown as HTML: every value is escaped, and so is the key a missing text falls
  // back to (such keys are formed from what the engine sends).
  const tdvHtml = (key, values = {}) => {
    const full = `dravel.${key}`;
    if (!composer.te(full)) return escapeHtml(full);
    const escaped = Object.fromEntries(Object.entries(values).map(([k, v]) => [k, escapeHtml(v)]));
    return composer.t(full, escaped);
  };
  const getI18nKeySchemeName = (scheme) =>
    scheme?.type === 'BuiltIn' && ['dravel_2_0_mac', 'dravel_2_0_win'].includes(scheme.name_id)
      ? tdv(`key_scheme.key_scheme_name_${scheme.name_id}`)
      : scheme?.name_id;
  return { i18nPrefixT, tdv, tdvWithColon, tdvHtml, getI18nKeySchemeName };
}
