import { useI18n } from 'vue-i18n';
import { makeTranslators } from './translate.js';

export function useTexts() {
  const { tdv, tdvWithColon, tdvHtml, getI18nKeySchemeName } = makeTranslators(
    useI18n({ useScope: 'global' }),
  );
  return { tdv, tdvWithColon, tdvHtml, getI18nKeySchemeName };
}
