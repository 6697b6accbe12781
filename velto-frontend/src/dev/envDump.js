// The developer env page's texts: the environments without the UI host's port and token, and the
// user settings with long lists kept to one line.

export const LONG_LIST = 10;

export function envDump(vlbEnv, vleEnv) {
  let host = vlbEnv;
  if (host !== null && typeof host === 'object') {
    const { socket_port: _port, socket_token: _token, ...rest } = JSON.parse(JSON.stringify(host));
    host = rest;
  }
  return `velto backend's env:\n${JSON.stringify(host, null, 2)}\n\nvelto-engine's env:\n${JSON.stringify(vleEnv, null, 2)}`;
}

const oneLineLongLists = (_key, value) => (Array.isArray(value) && value.length > LONG_LIST ? JSON.stringify(value) : value);

export const settingsDump = (userSettings) => `userSettings: ${JSON.stringify(userSettings, oneLineLongLists, 4)}`;
