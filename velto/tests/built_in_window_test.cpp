/*
 * Checks what a built-in window is made from: the spec that window_config gives for it, the
 * reading of its name, the kebab-case form of a name, and the script its page starts with. The
 * spec tests pass one atomic counter through successive calls, so the numbers expected in the
 * dialogs' labels depend on the order of the calls. A spec's booleans are folded into one word by
 * flags(), so a wrong one shows as a differing letter at a fixed place.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velto/vl_host/built_in_window.hpp"

namespace velto::vl_host {
namespace {

using ::testing::HasSubstr;

// The flags as a word, in the order of WindowSpec: r resizable, x maximizable, n minimizable,
// c closable, C centred, d decorated, v visible, f focused, t on top, b taskbar, T transparent,
// F focusable, s shadow; "-" where off.
std::string flags(const WindowSpec& s) {
    std::string out;
    // A flag is known by its place in the word, so a new one added here changes the expected word
    // of every row. Preferences reads "--nc-dvf-b-Fs": the two leading dashes say neither
    // resizable nor maximizable, the later ones not centred, not on top and not transparent.
    const std::pair<bool, char> bits[] = {
        {s.resizable, 'r'},     {s.maximizable, 'x'}, {s.minimizable, 'n'}, {s.closable, 'c'},
        {s.centred, 'C'},       {s.decorated, 'd'},   {s.visible, 'v'},     {s.focused, 'f'},
        {s.always_on_top, 't'}, {s.in_taskbar, 'b'},  {s.transparent, 'T'}, {s.focusable, 'F'},
        {s.shadow, 's'}};
    for (auto [on, c] : bits) out += on ? c : '-';
    return out;
}

struct ConfigCase {
    BuiltInWindow window;
    std::string_view label, title, page;
    double width, height;
    std::string_view flags;
};

TEST(WindowConfig, EveryWindow) {
    constexpr std::string_view standard = "rxnc-dvf-b-Fs";
    // Alert must stay before AlertWelcome: the counter starts at 0 and both draw from it, which
    // gives Alert-0 and then AlertWelcome-1. The other rows take no number and may move.
    const ConfigCase cases[] = {
        {BuiltInWindow::Preferences, "Preferences", "", "/preferences/general", 1120, 660,
         "--nc-dvf-b-Fs"},
        {BuiltInWindow::Velto, "Velto", "Velto", "/velto", 1080, 700, "rxnc-d-f-b-Fs"},
        {BuiltInWindow::Feedback, "Feedback", "Feedback", "/feedback", 640, 800, "--nc-dvf-b-Fs"},
        {BuiltInWindow::CheatSheet, "CheatSheet", "Cheat Sheet", "/cheat-sheet", 1080, 920,
         standard},
        {BuiltInWindow::VersionUpdates, "VersionUpdates", "", "/modal/version-updates", 600, 420,
         "-xncCdvf-b-Fs"},
        {BuiltInWindow::VersionUpdatesBeta, "VersionUpdatesBeta", "", "/modal/version-updates", 600,
         420, "-xncCdvf-b-Fs"},
        {BuiltInWindow::Alert, "Alert-0", "Modal", "/modal/alert", 520, 220, "----C-vftb-Fs"},
        {BuiltInWindow::AlertWelcome, "AlertWelcome-1", "Modal", "/modal/alert-welcome", 720, 490,
         "----C-vftb-Fs"},
        {BuiltInWindow::Toast, "Toast", "Toast", "/toast", 200, 49, "-------ft-T--"},
        {BuiltInWindow::AppInfo, "AppInfo", "", "/modal/app-info", 560, 300, "r-nc-d-f-b-Fs"},
        {BuiltInWindow::EditKeymap, "EditKeymap", "Edit Keymap", "/edit-keymap", 1080, 920,
         standard},
        {BuiltInWindow::Hud, "Hud", "Hud", "/hud", 480, 320, "-------ft-T--"},
    };
    std::atomic<std::uint64_t> counter{0};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name(c.window)));
        const WindowSpec s = window_config(c.window, counter);
        EXPECT_EQ(s.label, c.label);
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.page_path, c.page);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(flags(s), c.flags);
        // Only the presence of the limits is compared, not their values.
        const bool bounded = c.window == BuiltInWindow::Preferences;
        EXPECT_EQ(s.min_width.has_value(), bounded);
        EXPECT_EQ(s.max_height.has_value(), bounded);
    }
    EXPECT_EQ(counter.load(), 2u) << "only the two modal dialogs take a number";
}

TEST(WindowConfig, ModalDialogsTakeOneNumberEach) {
    std::atomic<std::uint64_t> counter{0};
    EXPECT_EQ(window_config(BuiltInWindow::Alert, counter).label, "Alert-0");
    EXPECT_EQ(window_config(BuiltInWindow::Alert, counter).label, "Alert-1");
    // The two dialogs share one sequence: after Alert has taken 0 and 1, the first AlertWelcome
    // gets 2 and not 0.
    EXPECT_EQ(window_config(BuiltInWindow::AlertWelcome, counter).label, "AlertWelcome-2");
    EXPECT_EQ(window_config(BuiltInWindow::Preferences, counter).label, "Preferences");
    EXPECT_EQ(counter.load(), 3u);
}

TEST(BuiltInWindowNames, ParseIsExactAndRoundTrips) {
    for (const auto w : ALL_BUILT_IN_WINDOWS) EXPECT_EQ(parse_built_in_window(name(w)), w);
    // Near misses: wrong case, a trailing space, a label that is no built-in window, nothing at
    // all, and a dialog's numbered label, which does not parse back to its window.
    for (const std::string_view text : {"preferences", "Hud ", "CommandPad", "", "Alert-0"})
        EXPECT_EQ(parse_built_in_window(text), std::nullopt) << '"' << text << '"';
}

TEST(BuiltInWindowNames, KebabCase) {
    EXPECT_EQ(kebab_case("Alert"), "alert");
    EXPECT_EQ(kebab_case("AlertWelcome"), "alert-welcome");
    // A capital after a digit also starts a new word, while a leading capital gets no dash before
    // it.
    EXPECT_EQ(kebab_case("a1B"), "a1-b");
}

TEST(StartScript, PiecesAndLocale) {
    const std::string hud = start_script(BuiltInWindow::Hud, "zh-CN");
    const std::string prefs = start_script(BuiltInWindow::Preferences, "zh-CN");
    EXPECT_THAT(hud, ::testing::StartsWith("window.__vlb_locale__ = \"zh-CN\";\n"));
    EXPECT_THAT(hud, HasSubstr("contextmenu"));
    EXPECT_THAT(hud, ::testing::Not(HasSubstr("click")));
    EXPECT_THAT(prefs, HasSubstr("document.addEventListener('click'"));
    EXPECT_EQ(std::count(hud.begin(), hud.end(), '\n'), 1) << "the Hud has two pieces";
}

TEST(StartScript, AnyLocaleStaysOneStringLiteral) {
    // Quoting by hand broke on a backslash or a line break; JSON encoding holds for any text.
    const struct {
        std::string_view locale, literal;
    } cases[] = {
        {"en-US", R"("en-US")"},
        {"it's", R"("it's")"},
        {R"(a\';alert(1)//)", R"("a\\';alert(1)//")"},
        {"x\ny", R"("x\ny")"},
        {"\"q\"", R"("\"q\"")"},
    };
    for (const auto& c : cases) {
        const std::string script = start_script(BuiltInWindow::Hud, c.locale);
        // The line is cut at the first raw line break. For the locale with a break in it the
        // comparison therefore holds only if the break was written as a backslash and an n.
        const std::string first = script.substr(0, script.find('\n'));
        EXPECT_EQ(first, "window.__vlb_locale__ = " + std::string(c.literal) + ";");
    }
}

}  // namespace
}  // namespace velto::vl_host
