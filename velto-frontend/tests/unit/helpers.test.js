import { describe, expect, test } from 'vitest';
import { VlRequest, RequestMethod } from '../../src/api/request.js';
import { chooseLocale } from '../../src/start/locale.js';
import { detectOs } from '../../src/util/detectOs.js';
import { escapeHtml } from '../../src/util/html.js';

describe('VlRequest', () => {
  test('absent or null data and headers become empty objects', () => {
    for (const data of [undefined, null]) {
      const r = new VlRequest({ method: RequestMethod.GET, path: '/vle/config', data });
      expect(r).toEqual({ method: 'GET', path: '/vle/config', data: {}, headers: {} });
    }
    expect(new VlRequest({ method: 'PUT', path: '/p', data: [1], headers: { a: 1 } }).data).toEqual([1]);
    expect(new VlRequest({ method: 'PUT', path: '/p', data: 0 }).data).toBe(0);
  });

  test('extend takes the given members and keeps the others', () => {
    const base = new VlRequest({ method: 'PUT', path: '/a', data: { x: 1 }, headers: { h: 1 } });
    const moved = base.extend({ path: '/b' });
    expect(moved).toBeInstanceOf(VlRequest);
    expect(moved).toEqual({ method: 'PUT', path: '/b', data: { x: 1 }, headers: { h: 1 } });
    expect(base.extend({ data: null }).data).toEqual({ x: 1 });
    expect(base.extend({ data: false, method: 'GET' })).toMatchObject({ data: false, method: 'GET' });
    expect(base.path).toBe('/a');
  });
});

test.each([
  // host global, browser language, chosen
  ['zh-CN', 'en-US', 'zh-CN'],
  ['en-US', 'zh-CN', 'en-US'],
  [undefined, 'zh-CN', 'zh-CN'],
  [undefined, 'zh-TW', 'en-US'],
  [undefined, 'zh', 'en-US'],
  [undefined, 'fr-FR', 'en-US'],
  [undefined, 'en-GB', 'en-US'],
  ['', 'zh-CN', 'zh-CN'],
  [null, 'zh-CN', 'zh-CN'],
  ['ja-JP', 'zh-CN', 'ja-JP'], // taken unchanged
])('locale: host %j, browser %j -> %j', (host, browser, chosen) => {
  expect(chooseLocale(host, browser)).toBe(chosen);
});

test.each([
  ['MacIntel', 'mac'],
  ['Macintosh', 'mac'],
  ['MacPPC', 'mac'],
  ['Mac68K', 'mac'],
  ['Win32', 'win'],
  ['Linux x86_64', 'win'],
  ['', 'win'],
  ['iPhone', 'win'],
])('detectOs(%j) is %j', (platform, os) => {
  expect(detectOs(platform)).toBe(os);
});

test('escapeHtml escapes markup and quotes', () => {
  expect(escapeHtml(`<a href="x">'&'</a>`)).toBe('&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');
  expect(escapeHtml(12)).toBe('12');
});
