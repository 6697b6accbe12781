// What the alert window shows for its init data, and the window height that fits it.
import { escapeHtml, parseStructuredCause, renderStructuredCause } from '../util/structuredCause.js';

export const ALERT_MIN_HEIGHT = 220;
export const ALERT_MAX_HEIGHT = 440;

const withBreaks = (html) => html.replace(/\n/g, '<br />');

export function alertTitle(init, t) {
  return init?.kind ? t('hotkey_panel.config_error_title') : (init?.title ?? '');
}

// HTML for the message paragraph: engine text is always escaped; only our own texts carry markup.
export function alertMessageHtml(init, t) {
  if (!init?.kind) return withBreaks(escapeHtml(init?.message ?? ''));
  const kindText = t(`hotkey_panel.error_kind_${init.kind}`);
  const label = t('hotkey_panel.config_error_cause_label');
  const cause = init.cause ?? '';
  const structured = parseStructuredCause(cause);
  if (structured?.type === 'version_mismatch') return renderStructuredCause(t, structured);
  if (structured) return `${kindText}<br/><br/>${label}${renderStructuredCause(t, structured)}`;
  return withBreaks(`${kindText}<br/><br/>${label} <code>${escapeHtml(cause)}</code>`);
}

// The window height for the body's content plus the rest of the window, or null when the
// current height is already within 2 pixels of it.
export function fittedAlertHeight({ naturalHeight, clientHeight, innerHeight }) {
  const chrome = innerHeight - clientHeight;
  const desired = Math.min(ALERT_MAX_HEIGHT, Math.max(ALERT_MIN_HEIGHT, naturalHeight + chrome));
  return { chrome, desired, resize: Math.abs(desired - innerHeight) > 2 };
}
