// What the update window shows, derived from the engine's check state and the download's pushes.

// Phrases of the download's network failures as the engine words them, in lower case.
export const NETWORK_PHRASES = Object.freeze([
  'eof during handshake',
  'error trying to connect',
  'connection reset',
  'connect: ',
  'dns',
  'timeout',
  'timed out',
  'network',
  'stalled',
  'no chunk received',
]);

export const FALLBACK_ERROR = 'Update failed';

const hasMembers = (value) => value !== null && typeof value === 'object' && Object.keys(value).length > 0;
const textOf = (value) => (value === undefined || value === null ? '' : value);

// The window's init data when it holds anything, else a check in progress.
export const initialCheckState = (init) => (hasMembers(init) ? { ...init } : { is_checking: true });

// The engine's stored state replaces the page's only when a check has run (it answers {} before).
export const storedCheckState = (data) => (hasMembers(data) ? data : null);

export const checkResultState = (data) => data ?? {};

export function isNetworkFailure(errorText) {
  if (!errorText) return false;
  const lower = String(errorText).toLowerCase();
  return NETWORK_PHRASES.some((phrase) => lower.includes(phrase));
}

// The downloaded fraction, 0 to 1, or null when the engine does not know the total.
export function progressFrom(data) {
  const raw = data?.progress;
  if (raw === undefined || raw === null) return null;
  const n = Number(raw);
  return Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : null;
}

export const percentOf = (progress) => (progress === null ? null : Math.round(progress * 100));

export const progressLabel = (progress, downloading) =>
  progress === null || !(progress > 0) ? downloading : `${downloading} ${percentOf(progress)}%`;

export const errorFromPush = (data) =>
  data?.message === undefined || data?.message === null ? FALLBACK_ERROR : String(data.message);

export const errorFromRejection = (e) => (e && e.message !== undefined ? String(e.message) : String(e));

// How long the release notes may take before the window says they cannot be shown.
export const NOTES_DEADLINE_MS = 8000;

// The view and its footer. The error text takes precedence over a running install. Once the check
// has answered the offer is shown, whatever becomes of its notes: the frame while they load is
// hidden, and notes that never load give a plain message in its place.
export function updateView(state, { notesLoaded, notesFailed = false, installing, errorText }) {
  const checking = state.is_checking === true;
  const latest = state.is_latest === true;
  const notesUrl = textOf(state.release_notes_url);
  const currentVersion = textOf(state.current_version);
  const offeredVersion = textOf(state.update_info?.version);
  const busy = checking;
  const view = checking ? 'checking' : latest ? 'latest' : 'offer';
  const notes = notesUrl === '' || latest ? 'none' : notesLoaded ? 'shown' : notesFailed ? 'failed' : 'loading';
  const footer = errorText
    ? isNetworkFailure(errorText)
      ? 'network-error'
      : 'error'
    : installing
      ? 'download'
      : 'buttons';
  return { view, footer, busy, notesUrl, currentVersion, offeredVersion, notes, showsFrame: notes === 'shown' || notes === 'loading' };
}
