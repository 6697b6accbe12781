#include "velto/vl_host/built_in_window.hpp"

#include <fmt/format.h>

#include "velto-lib/log/log.hpp"
#include "velto-lib/socket/vl_request.hpp"

namespace velto::vl_host {

namespace {
constexpr std::string_view LOG_TARGET = "velto::vl_host::built_in_window";

struct Row {
    BuiltInWindow window;
    std::string_view name;
    std::string_view title;
    std::string_view page;
    double width, height;
};
// Page paths of the modal dialogs are derived from their names.
constexpr Row ROWS[] = {
    {BuiltInWindow::Preferences, "Preferences", "", "/preferences/general", 1120, 660},
    {BuiltInWindow::Velto, "Velto", "Velto", "/velto", 1080, 700},
    {BuiltInWindow::Feedback, "Feedback", "Feedback", "/feedback", 640, 800},
    {BuiltInWindow::CheatSheet, "CheatSheet", "Cheat Sheet", "/cheat-sheet", 1080, 920},
    {BuiltInWindow::VersionUpdates, "VersionUpdates", "", "/modal/version-updates", 600, 420},
    {BuiltInWindow::VersionUpdatesBeta, "VersionUpdatesBeta", "", "/modal/version-updates", 600,
     420},
    {BuiltInWindow::Alert, "Alert", "Modal", "", 520, 220},
    {BuiltInWindow::AlertWelcome, "AlertWelcome", "Modal", "", 720, 490},
    {BuiltInWindow::Toast, "Toast", "Toast", "/toast", 200, 49},
    {BuiltInWindow::AppInfo, "AppInfo", "", "/modal/app-info", 560, 300},
    {BuiltInWindow::EditKeymap, "EditKeymap", "Edit Keymap", "/edit-keymap", 1080, 920},
    {BuiltInWindow::Hud, "Hud", "Hud", "/hud", 480, 320},
};

const Row& row(BuiltInWindow window) {
    return ROWS[static_cast<std::size_t>(window)];
}

void overlay(WindowSpec& s) {
    s.resizable = s.maximizable = s.minimizable = s.closable = false;
    s.decorated = false;
    s.visible = false;
    s.always_on_top = true;
    s.in_taskbar = false;
    s.transparent = true;
    s.focusable = false;
    s.shadow = false;
}

void modal(WindowSpec& s) {
    s.resizable = s.maximizable = s.minimizable = s.closable = false;
    s.centred = true;
    s.decorated = false;
    s.always_on_top = true;
}

// Cancels the browser's own context menu everywhere.
constexpr std::string_view CONTEXT_MENU_SCRIPT =
    "window.addEventListener('contextmenu', (e) => e.preventDefault());";

// Links to another HTTP(S) host open in the system browser; the host's bridge carries the call.
constexpr std::string_view OUTSIDE_LINKS_SCRIPT =
    "document.addEventListener('click', (e) => {\n"
    "  const a = e.target instanceof Element ? e.target.closest('a') : null;\n"
    "  if (!a || !a.getAttribute('href')) return;\n"
    "  let url;\n"
    "  try { url = new URL(a.href); } catch (_) { return; }\n"
    "  if ((url.protocol === 'http:' || url.protocol === 'https:') &&\n"
    "      url.hostname !== window.location.hostname) {\n"
    "    e.preventDefault();\n"
    "    window.__dravel_host__ && window.__dravel_host__.open(url.href);\n"
    "  }\n"
    "}, true);";
}  // namespace

std::string_view name(BuiltInWindow window) {
    return row(window).name;
}

std::optional<BuiltInWindow> parse_built_in_window(std::string_view text) {
    for (const Row& r : ROWS)
        if (r.name == text) return r.window;
    return std::nullopt;
}

bool is_modal(BuiltInWindow window) {
    return window == BuiltInWindow::Alert || window == BuiltInWindow::AlertWelcome;
}

std::string kebab_case(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            if (i != 0) out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

WindowSpec window_config(BuiltInWindow window, std::atomic<std::uint64_t>& modal_counter) {
    const Row& r = row(window);
    WindowSpec s;
    s.label = std::string(r.name);
    s.title = std::string(r.title);
    s.page_path = std::string(r.page);
    s.width = r.width;
    s.height = r.height;
    switch (window) {
        case BuiltInWindow::Preferences:
            s.min_width = s.max_width = r.width;
            s.min_height = s.max_height = r.height;
            s.resizable = s.maximizable = false;
            break;
        case BuiltInWindow::Velto:
            s.visible = false;
            break;
        case BuiltInWindow::Feedback:
            s.resizable = s.maximizable = false;
            break;
        case BuiltInWindow::CheatSheet:
        case BuiltInWindow::EditKeymap:
            break;
        case BuiltInWindow::VersionUpdates:
        case BuiltInWindow::VersionUpdatesBeta:
            s.centred = true;
            s.resizable = false;
            break;
        case BuiltInWindow::Alert:
        case BuiltInWindow::AlertWelcome:
            modal(s);
            s.page_path = fmt::format("/modal/{}", kebab_case(r.name));
            s.label = fmt::format("{}-{}", r.name, modal_counter.fetch_add(1));
            break;
        case BuiltInWindow::Toast:
        case BuiltInWindow::Hud:
            overlay(s);
            break;
        case BuiltInWindow::AppInfo:
            s.maximizable = false;
            s.visible = false;
            break;
    }
    if (window == BuiltInWindow::Velto)
        VLOG_DEBUG(LOG_TARGET, "Velto window config -> {}", describe(s));
    return s;
}

std::string describe(const WindowSpec& s) {
    const auto opt = [](const std::optional<double>& v) {
        return v ? fmt::format("{}", *v) : std::string("None");
    };
    return fmt::format(
        "WindowSpec {{ label: {:?}, title: {:?}, page_path: {:?}, size: {}x{}, min: {}x{}, "
        "max: {}x{}, resizable: {}, maximizable: {}, minimizable: {}, closable: {}, centred: {}, "
        "decorated: {}, visible: {}, focused: {}, always_on_top: {}, in_taskbar: {}, "
        "transparent: {}, focusable: {}, shadow: {} }}",
        s.label, s.title, s.page_path, s.width, s.height, opt(s.min_width), opt(s.min_height),
        opt(s.max_width), opt(s.max_height), s.resizable, s.maximizable, s.minimizable, s.closable,
        s.centred, s.decorated, s.visible, s.focused, s.always_on_top, s.in_taskbar, s.transparent,
        s.focusable, s.shadow);
}

std::string start_script(BuiltInWindow window, std::string_view locale) {
    // JSON-encoded, so any locale text stays one string literal of one statement.
    std::string script = fmt::format(
        "window.__vlb_locale__ = {};",
        velto_lib::socket::compact_json_text(velto_lib::json::Json(std::string(locale))));
    script += '\n';
    script += CONTEXT_MENU_SCRIPT;
    if (window != BuiltInWindow::Hud) {
        script += '\n';
        script += OUTSIDE_LINKS_SCRIPT;
    }
    return script;
}

}  // namespace velto::vl_host
