// The shell's script interface, grouped as pages reach it through `$shell`.
export async function loadShell() {
  const [core, event, window, webview, app] = await Promise.all([
    import('./core.js'),
    import('./event.js'),
    import('./window.js'),
    import('./webview.js'),
    import('./app.js'),
  ]);
  const none = Object.freeze({});
  return Object.freeze({
    app,
    core,
    dpi: none,
    event,
    image: none,
    menu: none,
    path: none,
    tray: none,
    webview,
    webviewWindow: webview,
    window,
  });
}
