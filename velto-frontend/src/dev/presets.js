// The developer request console's presets and its method colours.
import { RequestMethod } from '../api/request.js';

const { GET, PUT, POST, DELETE } = RequestMethod;

export const METHODS = Object.freeze([GET, PUT, POST, DELETE]);

export const METHOD_CLASS = Object.freeze({
  [GET]: 'has-text-info',
  [PUT]: 'has-text-success',
  [POST]: 'has-text-warning',
  [DELETE]: 'has-text-danger',
});

const byPathThenMethod = (a, b) =>
  a.path < b.path ? -1 : a.path > b.path ? 1 : a.method < b.method ? -1 : a.method > b.method ? 1 : 0;

export const PRESETS = Object.freeze(
  [
    [GET, '/vlb/environment'],
    [PUT, '/vlb/exit'],
    [GET, '/vlb/health-check'],
    [PUT, '/vlb/test-0'],
    [PUT, '/vlb/test-1'],
    [PUT, '/vlb/test-2'],
    [PUT, '/vlb/toast/hide'],
    [PUT, '/vlb/toast/show'],
    [PUT, '/vlb/window/activate'],
    [PUT, '/vlb/window/close'],
    [PUT, '/vlb/window/minimize'],
    [PUT, '/vlb/window/toggle'],
    [PUT, '/vle/keyset/recording-start'],
    [PUT, '/vle/keyset/recording-stop'],
    [GET, '/vle/user-settings'],
    [PUT, '/vle/user-settings/hotkey/active-key-scheme'],
    [PUT, '/vle/utils/show-toast'],
  ]
    .map(([method, path]) => Object.freeze({ method, path }))
    .sort(byPathThenMethod),
);

// The data editor's text as the next request's data: "{}" when empty; null when it is not JSON.
export function parseRequestData(text) {
  try {
    return { ok: true, data: JSON.parse(text === '' ? '{}' : text) };
  } catch {
    return { ok: false };
  }
}
