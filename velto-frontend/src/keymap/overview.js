// What the keymap overview shows, as pure functions of the store's state.
import { escapeHtml, escapeParams, parseStructuredCause, renderStructuredCause } from '../util/structuredCause.js';
import { SITE } from '../texts/site.js';

export const WARNINGS_SHOWN = 5;

const lineBreaks = (html) => html.replace(/\n/g, '<br />');

// A macOS home folder reads "~"; every other path, a Windows one included, stays whole.
export const shortenPath = (path) => (path ?? '').replace(/^\/Users\/[^/]+/, '~');

// Active layers first, in their order on the stack; the others keep the engine's order.
export function sortLayers(items, activeIds) {
  const rank = (item) => {
    const at = activeIds.indexOf(item.id);
    return at < 0 ? Infinity : at;
  };
  return [...items].sort((a, b) => {
    const ra = rank(a);
    const rb = rank(b);
    return ra === rb ? 0 : ra < rb ? -1 : 1;
  });
}

// The cause of a load error as HTML: a structured cause rendered, anything else escaped.
export function causeHtml(t, cause) {
  if (typeof cause !== 'string' || cause === '') return '';
  const structured = parseStructuredCause(cause);
  if (structured) return renderStructuredCause(t, structured, 'error-cause-list');
  return `<code>${lineBreaks(escapeHtml(cause))}</code>`;
}

// The engine's own error text, unless the structured cause already says it.
export function runtimeDetails(error, cause) {
  if (!error) return '';
  if (error === cause && typeof cause === 'string' && cause.startsWith('{')) return '';
  return error;
}

const EFFECTIVE_TEXTS = {
  last_good_user_keymap: 'hotkey_panel.last_good_keymap_active',
  embedded_default: 'hotkey_panel.embedded_default_active',
  legacy_migration: 'hotkey_panel.legacy_migration_active',
};
export const effectiveConfigTextKey = (kind) => (Object.hasOwn(EFFECTIVE_TEXTS, kind ?? '') ? EFFECTIVE_TEXTS[kind] : null);

export const warningHtml = (t, warning) => lineBreaks(t(`warning.${warning.kind}`, escapeParams(warning.params)));

// The warnings as shown: one alone, or the first five with a link to the rest.
export function warningsView(warnings, expanded) {
  const list = warnings ?? [];
  const hidden = Math.max(0, list.length - WARNINGS_SHOWN);
  return {
    single: list.length === 1,
    shown: expanded ? list : list.slice(0, WARNINGS_SHOWN),
    hidden,
  };
}

export function overviewShown(status, error) {
  if (error) return true;
  if (!status) return false;
  return Boolean(status.layers?.items?.length || status.custom_modifiers?.length || status.warnings?.length);
}

export const docsUrl = (status, paths) => [status?.docs?.general, paths?.docs_url].find((u) => typeof u === 'string' && u !== '') ?? `${SITE}/docs/`;

export const editorTitle = (path) => (path ? shortenPath(path) : 'Edit Keymap');
