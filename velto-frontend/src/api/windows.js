// Labels of the windows pages name in the UI host's window requests.
export const BuiltInWindow = Object.freeze({
  Preferences: 'Preferences',
  Velto: 'Velto',
  Feedback: 'Feedback',
  CheatSheet: 'CheatSheet',
  Alert: 'Alert',
  AppInfo: 'AppInfo',
  EditKeymap: 'EditKeymap',
});
