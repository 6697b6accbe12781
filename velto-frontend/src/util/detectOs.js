export const OsKind = Object.freeze({ mac: 'mac', win: 'win', linux: 'linux' });

const MAC_PLATFORMS = ['Macintosh', 'MacIntel', 'MacPPC', 'Mac68K'];

export function detectOs(platform = globalThis.navigator?.platform ?? '') {
  return MAC_PLATFORMS.includes(platform) ? OsKind.mac : OsKind.win;
}
