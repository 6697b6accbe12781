// Keymap load errors: the engine sends either a plain message or the JSON text of a structured
// cause; the structured ones are rendered as HTML with every value escaped.
import { escapeHtml as escapeText } from './html.js';

export const escapeHtml = (value) => (value === null || value === undefined ? '' : escapeText(value));

export const escapeParams = (params) =>
  Object.fromEntries(Object.entries(params ?? {}).map(([k, v]) => [k, escapeHtml(v)]));

const STRUCTURED_TYPES = [
  'key_validation',
  'version_mismatch',
  'sequence_prefix_conflict',
  'directive_sequence_leaf',
  'nested_sugar',
];

export function parseStructuredCause(text) {
  if (typeof text !== 'string' || !text.startsWith('{')) return null;
  let cause;
  try {
    cause = JSON.parse(text);
  } catch {
    return null;
  }
  if (!cause || typeof cause !== 'object' || Array.isArray(cause)) return null;
  return STRUCTURED_TYPES.includes(cause.type) ? cause : null;
}

function list(entries, listClass) {
  if (entries.length === 1) return entries[0];
  const open = listClass ? `<ol class="${escapeHtml(listClass)}">` : '<ol>';
  return `${open}${entries.map((e) => `<li>${e}</li>`).join('')}</ol>`;
}

function suggestionText(t, suggestion) {
  return suggestion?.key ? t(`key_suggestion.${suggestion.key}`, escapeParams(suggestion.params)) : '';
}

function keyErrorText(t, error) {
  const kind = error?.kind ?? {};
  const input = escapeHtml(error?.input);
  const name = escapeHtml(kind.name);
  switch (kind.type) {
    case 'Empty':
      return t('key_error.empty');
    case 'InvalidKey':
      return t('key_error.invalid_key', { name, suggestion: suggestionText(t, kind.suggestion) });
    case 'InvalidModifier':
      return t('key_error.invalid_modifier', { name, suggestion: suggestionText(t, kind.suggestion) });
    case 'DuplicateModifier':
      return t('key_error.duplicate_modifier', { name, input });
    case 'TrailingHyphen':
      return t('key_error.trailing_hyphen', { input });
    case 'EmptyCombo':
      return t('key_error.empty_combo', { input });
    default:
      return input;
  }
}

export function renderStructuredCause(t, cause, listClass = '') {
  switch (cause.type) {
    case 'version_mismatch':
      return t('hotkey_panel.error_kind_version_mismatch', escapeParams({ got: cause.got, current: cause.current }));
    case 'sequence_prefix_conflict':
      return t(
        'hotkey_panel.error_sequence_prefix_conflict',
        escapeParams({ layer: cause.layer_id, leaf: cause.leaf_key, prefix: cause.prefix_key }),
      );
    case 'directive_sequence_leaf':
      return t('hotkey_panel.error_directive_sequence_leaf', escapeParams({ layer: cause.layer_id, key: cause.key }));
    case 'key_validation':
      return list(
        (cause.errors ?? []).map((e) => `<code>${escapeHtml(e?.location)}</code>: ${keyErrorText(t, e?.error)}`),
        listClass,
      );
    case 'nested_sugar':
      return list(
        (cause.errors ?? []).map((e) => t(`nested_sugar.${e?.kind}`, escapeParams({ key: e?.key }))),
        listClass,
      );
    default:
      return '';
  }
}
