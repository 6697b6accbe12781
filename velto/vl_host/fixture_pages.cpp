/*
 * Builds an in-memory map from page path to content, in which the window routes share one HTML
 * text and one script. The script tells the windows apart at run time by the host's label; it logs
 * load and paint, follows any stored navigation, then sends one request by the router's path and
 * one by the engine's.
 */
#include "velto/vl_host/fixture_pages.hpp"

#include <string_view>

namespace velto::vl_host {

namespace {
// These repeat the page paths of BUILT_IN_WINDOWS: eleven for twelve rows, as both version-update
// windows open the same page. A window with a new path needs an entry here too.
constexpr std::string_view PAGE_PATHS[] = {
    "/preferences/general", "/velto", "/feedback", "/cheat-sheet", "/modal/version-updates",
    "/modal/alert",         "/modal/alert-welcome", "/toast", "/modal/app-info", "/edit-keymap",
    "/hud"};

// The script tag stands in the head and runs before the label element exists, so the script waits
// for DOMContentLoaded to fill it in.
constexpr std::string_view PAGE = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Dravel</title>
<style>
  html, body { margin: 0; height: 100%; }
  body { background: #1f6feb; color: #fff; font: 24px sans-serif; display: flex;
         align-items: center; justify-content: center; }
  #label { padding: 12px 24px; background: #0d1117; border-radius: 8px; }
</style>
<script src="/fixture.js"></script>
</head><body><div id="label">Dravel</div></body></html>
)";

// Every step reports through the host's own commands, so a test sees it in the log and at the
// engine.
constexpr std::string_view SCRIPT = R"(
(() => {
  const host = window.__dravel_host__;
  if (!host) return;
  const log = (msg) => host.invoke('frontend_log', {level: 'info', tag: 'fixture', msg});
  const request = (path, method, data) =>
    host.invoke('socket_request', {request: {path, method, data, headers: {}}});
  const follow = (data) => {
    const inner = data && data.data ? data.data : {};
    if (inner.navigate) window.location.href = inner.navigate;
  };
  host.listen('window_init_data', (data) => { log('init data event ' + JSON.stringify(data)); follow(data); });
  host.listen('POST:/vlf/fixture/push', (text) => {
    log('push ' + text);
    request('/vle/fixture/pushed', 'POST', JSON.parse(text).data);
  });
  window.addEventListener('DOMContentLoaded', () => {
    document.getElementById('label').textContent = host.label;
    log('loaded ' + host.label);
    requestAnimationFrame(() => requestAnimationFrame(async () => {
      await log('painted ' + host.label);
      const stored = await host.invoke('get_window_init_data', {label: host.label});
      follow(stored);
      const health = await request('/vlb/health-check', 'GET', {});
      await log('health ' + JSON.stringify(health.data));
      const answer = await request('/vle/fixture/painted', 'POST', {window: host.label});
      await log('engine answered ' + answer.code);
    }));
  });
})();
)";
}  // namespace

std::map<std::string, Asset, std::less<>> fixture_assets() {
    std::map<std::string, Asset, std::less<>> assets;
    for (const auto path : PAGE_PATHS)
        assets.emplace(std::string(path), Asset{"text/html; charset=utf-8", std::string(PAGE)});
    // The key must equal the `src` in PAGE, or the pages load without their script.
    assets.emplace("/fixture.js", Asset{"text/javascript; charset=utf-8", std::string(SCRIPT)});
    return assets;
}

}  // namespace velto::vl_host
