// built_in_window.hpp -- the UI program's fixed set of windows: their labels, descriptions
// (size, flags, page) and the start script each page runs before its own. Pure apart from the
// modal counter; any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::vl_host {

// Enumerators keep the labels' spelling: the engine, the pages and the logs name them so.
enum class BuiltInWindow : std::uint8_t {
    Preferences,
    Velto,
    Feedback,
    CheatSheet,
    VersionUpdates,
    VersionUpdatesBeta,
    Alert,
    AlertWelcome,
    Toast,
    AppInfo,
    EditKeymap,
    Hud,
};
inline constexpr BuiltInWindow ALL_BUILT_IN_WINDOWS[] = {
    BuiltInWindow::Preferences, BuiltInWindow::Velto,          BuiltInWindow::Feedback,
    BuiltInWindow::CheatSheet,  BuiltInWindow::VersionUpdates, BuiltInWindow::VersionUpdatesBeta,
    BuiltInWindow::Alert,       BuiltInWindow::AlertWelcome,   BuiltInWindow::Toast,
    BuiltInWindow::AppInfo,     BuiltInWindow::EditKeymap,     BuiltInWindow::Hud};

[[nodiscard]] std::string_view name(BuiltInWindow window);
// Exact, case-sensitive.
[[nodiscard]] std::optional<BuiltInWindow> parse_built_in_window(std::string_view text);
[[nodiscard]] bool is_modal(BuiltInWindow window);

struct WindowSpec {
    std::string label;
    std::string title;
    std::string page_path;
    double width = 0;
    double height = 0;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool centred = false;
    bool decorated = true;
    bool visible = true;
    bool focused = true;
    bool always_on_top = false;
    bool in_taskbar = true;
    bool transparent = false;
    bool focusable = true;
    bool shadow = true;
    friend bool operator==(const WindowSpec&, const WindowSpec&) = default;
};

// The description of `window`; a modal dialog takes the next value of `modal_counter` into its
// label ("Alert-0"), so every request for one opens a new dialog.
[[nodiscard]] WindowSpec window_config(BuiltInWindow window,
                                       std::atomic<std::uint64_t>& modal_counter);

// The description as one line for logs.
[[nodiscard]] std::string describe(const WindowSpec& spec);

// "AlertWelcome" -> "alert-welcome".
[[nodiscard]] std::string kebab_case(std::string_view text);

// The script every page of `window` runs at each load before its own: the locale global, no
// context menu, and (but in the Hud) outside links handed to the system browser.
[[nodiscard]] std::string start_script(BuiltInWindow window, std::string_view locale);

}  // namespace velto::vl_host
