// built_in_window.hpp -- the UI program's fixed set of windows, one row each in BUILT_IN_WINDOWS
// (label, title, page, size, flags, modal numbering, access), their descriptions and the start
// script each page runs before its own. Pure apart from the modal counter; any thread.
//
// To add a window: its enumerator and its row here, its page (the .vue file and its row in
// velto-frontend/src/start/routes.js), its case in built_in_window_test.cpp and in the page
// tests' tests/pages/windows.mjs, its texts. The pages read the labels from this table.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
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
    count_,
};

// How a window differs from a plain one: framed, resizable, maximizable, minimizable, closable,
// shown once made, in the taskbar, focusable, with a shadow, its outside links opened in the
// system browser, made when asked for.
enum class WindowFlag : std::uint16_t {
    fixed_size = 1 << 0,  // its size is also its least and greatest size
    not_resizable = 1 << 1,
    not_maximizable = 1 << 2,
    not_minimizable = 1 << 3,
    not_closable = 1 << 4,
    centred = 1 << 5,
    undecorated = 1 << 6,
    hidden = 1 << 7,  // made hidden; shown when asked for
    on_top = 1 << 8,
    not_in_taskbar = 1 << 9,
    transparent = 1 << 10,
    not_focusable = 1 << 11,
    no_shadow = 1 << 12,
    own_links = 1 << 13,  // links to other hosts stay in the page
    // Made by the program itself, in the table's order, once the first window asked for has
    // drawn (or when none is asked for soon after the start), or at once when something is to be
    // shown in it.
    made_unasked = 1 << 14,
};

class WindowFlags {
  public:
    constexpr WindowFlags() = default;
    constexpr WindowFlags(WindowFlag flag)  // NOLINT: implicit, so one flag fills a row
        : bits_(static_cast<std::uint16_t>(flag)) {}
    constexpr explicit WindowFlags(std::uint16_t bits) : bits_(bits) {}
    [[nodiscard]] constexpr std::uint16_t bits() const { return bits_; }
    [[nodiscard]] constexpr bool has(WindowFlag flag) const {
        return (bits_ & static_cast<std::uint16_t>(flag)) != 0;
    }

  private:
    std::uint16_t bits_ = 0;
};
constexpr WindowFlags operator|(WindowFlags a, WindowFlags b) {
    return WindowFlags(static_cast<std::uint16_t>(a.bits() | b.bits()));
}
constexpr WindowFlags operator|(WindowFlag a, WindowFlag b) {
    return WindowFlags(a) | WindowFlags(b);
}

inline constexpr WindowFlags PLAIN{};
// A fixed frameless dialog above the other windows.
inline constexpr WindowFlags DIALOG =
    WindowFlag::not_resizable | WindowFlag::not_maximizable | WindowFlag::not_minimizable |
    WindowFlag::not_closable | WindowFlag::centred | WindowFlag::undecorated | WindowFlag::on_top;
// A see-through, unfocusable layer above everything, out of the taskbar, hidden until shown.
inline constexpr WindowFlags OVERLAY =
    WindowFlag::not_resizable | WindowFlag::not_maximizable | WindowFlag::not_minimizable |
    WindowFlag::not_closable | WindowFlag::undecorated | WindowFlag::hidden | WindowFlag::on_top |
    WindowFlag::not_in_taskbar | WindowFlag::transparent | WindowFlag::not_focusable |
    WindowFlag::no_shadow;

struct BuiltInWindowRow {
    BuiltInWindow window;
    std::string_view label;  // as the engine, the pages and the logs name it
    std::string_view title;
    std::string_view page;  // the page path it opens
    double width, height;
    WindowFlags flags;
    // Each request opens a new one, labelled "<label>-<n>" with the next n of the modal counter.
    bool modal;
    // The glob over window labels that lets its pages call the page commands; empty when another
    // row's glob covers it.
    std::string_view access;
};

inline constexpr std::array<BuiltInWindowRow, static_cast<std::size_t>(BuiltInWindow::count_)>
    BUILT_IN_WINDOWS{{
        {BuiltInWindow::Preferences, "Preferences", "", "/preferences/general", 1120, 660,
         WindowFlag::fixed_size | WindowFlag::not_resizable | WindowFlag::not_maximizable, false,
         "Preferences"},
        {BuiltInWindow::Velto, "Velto", "Velto", "/velto", 1080, 700, WindowFlag::hidden, false,
         "Velto"},
        {BuiltInWindow::Feedback, "Feedback", "Feedback", "/feedback", 640, 800,
         WindowFlag::not_resizable | WindowFlag::not_maximizable, false, "Feedback"},
        {BuiltInWindow::CheatSheet, "CheatSheet", "Cheat Sheet", "/cheat-sheet", 1080, 920, PLAIN,
         false, "CheatSheet"},
        {BuiltInWindow::VersionUpdates, "VersionUpdates", "", "/modal/version-updates", 600, 420,
         WindowFlag::centred | WindowFlag::not_resizable, false, "VersionUpdates"},
        {BuiltInWindow::VersionUpdatesBeta, "VersionUpdatesBeta", "", "/modal/version-updates", 600,
         420, WindowFlag::centred | WindowFlag::not_resizable, false, "VersionUpdatesBeta"},
        {BuiltInWindow::Alert, "Alert", "Modal", "/modal/alert", 520, 220, DIALOG, true, "Alert*"},
        {BuiltInWindow::AlertWelcome, "AlertWelcome", "Modal", "/modal/alert-welcome", 720, 490,
         DIALOG, true, ""},
        {BuiltInWindow::Toast, "Toast", "Toast", "/toast", 200, 49,
         OVERLAY | WindowFlag::made_unasked, false, "Toast"},
        {BuiltInWindow::AppInfo, "AppInfo", "", "/modal/app-info", 560, 300,
         WindowFlag::not_maximizable | WindowFlag::hidden, false, "AppInfo"},
        {BuiltInWindow::EditKeymap, "EditKeymap", "Edit Keymap", "/edit-keymap", 1080, 920, PLAIN,
         false, "EditKeymap"},
        {BuiltInWindow::Hud, "Hud", "Hud", "/hud", 480, 320,
         OVERLAY | WindowFlag::own_links | WindowFlag::made_unasked, false, "Hud"},
    }};

static_assert(
    [] {
        for (std::size_t i = 0; i < BUILT_IN_WINDOWS.size(); ++i)
            if (static_cast<std::size_t>(BUILT_IN_WINDOWS[i].window) != i) return false;
        return true;
    }(),
    "BUILT_IN_WINDOWS has one row per window, in the enum's order");

[[nodiscard]] constexpr const BuiltInWindowRow& built_in_window_row(BuiltInWindow window) {
    return BUILT_IN_WINDOWS[static_cast<std::size_t>(window)];
}

inline constexpr auto ALL_BUILT_IN_WINDOWS = [] {
    std::array<BuiltInWindow, BUILT_IN_WINDOWS.size()> all{};
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = BUILT_IN_WINDOWS[i].window;
    return all;
}();

[[nodiscard]] std::string_view name(BuiltInWindow window);
// Exact, case-sensitive.
[[nodiscard]] std::optional<BuiltInWindow> parse_built_in_window(std::string_view text);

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

// The description of `window`, read from its row; a modal dialog takes the next value of
// `modal_counter` into its label ("Alert-0"), so every request for one opens a new dialog.
[[nodiscard]] WindowSpec window_config(BuiltInWindow window,
                                       std::atomic<std::uint64_t>& modal_counter);

// The description as one line for logs.
[[nodiscard]] std::string describe(const WindowSpec& spec);

// "AlertWelcome" -> "alert-welcome".
[[nodiscard]] std::string kebab_case(std::string_view text);

// The script every page of `window` runs at each load before its own: the locale global, no
// context menu, and (but where the row keeps its own links) outside links handed to the system
// browser.
[[nodiscard]] std::string start_script(BuiltInWindow window, std::string_view locale);

}  // namespace velto::vl_host
