import { describe, expect, test } from 'vitest';
import {
  NETWORK_PHRASES,
  errorFromPush,
  errorFromRejection,
  initialCheckState,
  isNetworkFailure,
  percentOf,
  progressFrom,
  progressLabel,
  storedCheckState,
  updateView,
} from '../../src/updates/updateState.js';

const OFFER = { release_notes_url: 'https://dravel.app/notes/3.2', update_info: { version: '3.2.0' } };
const idle = { notesLoaded: false, installing: false, errorText: '' };

describe('update window state', () => {
  test.each([
    [undefined, { is_checking: true }],
    [null, { is_checking: true }],
    [{}, { is_checking: true }],
    [OFFER, OFFER],
  ])('init data %j starts as %j', (init, state) => {
    expect(initialCheckState(init)).toEqual(state);
  });

  test('the stored state replaces the page\'s only when a check has run', () => {
    expect(storedCheckState({})).toBe(null);
    expect(storedCheckState(null)).toBe(null);
    expect(storedCheckState({ is_latest: true })).toEqual({ is_latest: true });
  });

  test.each([
    [0.426, 0.426, 43, 'Downloading... 43%'],
    [1.7, 1, 100, 'Downloading... 100%'],
    [-0.2, 0, 0, 'Downloading...'],
    ['0.5', 0.5, 50, 'Downloading... 50%'],
    [0, 0, 0, 'Downloading...'],
    [null, null, null, 'Downloading...'],
    [undefined, null, null, 'Downloading...'],
    ['half', null, null, 'Downloading...'],
    [Infinity, null, null, 'Downloading...'],
  ])('progress %j is %j, %j per cent, "%s"', (raw, progress, percent, label) => {
    const p = progressFrom(raw === undefined ? {} : { progress: raw });
    expect(p).toBe(progress);
    expect(percentOf(p)).toBe(percent);
    expect(progressLabel(p, 'Downloading...')).toBe(label);
  });

  test('each network phrase counts, in any case and anywhere in the text; other failures do not', () => {
    expect(NETWORK_PHRASES).toHaveLength(10);
    for (const phrase of NETWORK_PHRASES) expect(isNetworkFailure(`download: ${phrase.toUpperCase()}!`), phrase).toBe(true);
    expect(isNetworkFailure('download stalled: no chunk received within 60s')).toBe(true);
    expect(isNetworkFailure('InstallUpdate missing update_info param')).toBe(false);
    expect(isNetworkFailure('sha256 mismatch')).toBe(false);
    expect(isNetworkFailure('')).toBe(false);
  });

  test('error texts of pushes and rejected requests', () => {
    expect(errorFromPush({ message: 'connection reset' })).toBe('connection reset');
    expect(errorFromPush({ message: 42 })).toBe('42');
    expect(errorFromPush({})).toBe('Update failed');
    expect(errorFromPush(undefined)).toBe('Update failed');
    expect(errorFromRejection(new Error('bridge down'))).toBe('bridge down');
    expect(errorFromRejection('plain')).toBe('plain');
  });

  test.each([
    ['a check in progress', { is_checking: true }, idle, 'checking', false],
    ['checking before latest', { is_checking: true, is_latest: true }, idle, 'checking', false],
    ['latest, notes address ignored', { is_latest: true, current_version: '3.1.1', release_notes_url: 'https://dravel.app/n' }, idle, 'latest', false],
    ['an offer whose notes are loading', OFFER, idle, 'offer', true],
    ['an offer whose notes did not load in time', OFFER, { ...idle, notesFailed: true }, 'offer', false],
    ['an offer whose notes have loaded', OFFER, { ...idle, notesLoaded: true }, 'offer', true],
    ['a result without data', {}, idle, 'offer', false],
    ['checking with a notes address loads the frame', { is_checking: true, release_notes_url: 'https://dravel.app/n' }, idle, 'checking', true],
  ])('%s', (_, state, page, view, showsFrame) => {
    const shown = updateView(state, page);
    expect(shown.view).toBe(view);
    expect(shown.showsFrame).toBe(showsFrame);
  });

  test.each([
    [{ installing: false, errorText: '' }, 'buttons'],
    [{ installing: true, errorText: '' }, 'download'],
    [{ installing: true, errorText: 'error trying to connect' }, 'network-error'],
    [{ installing: false, errorText: 'InstallUpdate missing update_info param' }, 'error'],
  ])('footer for %j is %s', (page, footer) => {
    expect(updateView(OFFER, { notesLoaded: true, ...page }).footer).toBe(footer);
  });

  test('the latest view reads the running version; absent members read as empty', () => {
    expect(updateView({ is_latest: true, current_version: '3.1.1' }, idle).currentVersion).toBe('3.1.1');
    expect(updateView({ is_latest: true, current_version: null }, idle).currentVersion).toBe('');
  });
});
