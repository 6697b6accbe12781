#include "velto-engine/i18n/translation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "velto-engine/i18n/detail/translation_table.hpp"
#include "velto-engine/tests/locale_scope.hpp"

namespace {

namespace i18n = velto_engine::i18n;

TEST(Translate, FallsBackAlongTheLocaleToEnglish) {
    struct Case {
        std::string_view locale, key;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {"zh-CN", "config.reloaded", "配置已重新加载"},
        {"en-US", "config.reloaded", "Config reloaded"},
        {"en", "config.reloaded", "Config reloaded"},
        {"zh-TW", "config.reloaded", "Config reloaded"},  // tries zh, then English
        {"zh", "config.reloaded", "Config reloaded"},
        {"zh-CN-x-private", "config.reloaded", "配置已重新加载"},  // parent zh-CN-x, then zh-CN
        {"zh-CN-x", "punctuation.ellipsis", "…"},
        {"zh-cn", "punctuation.ellipsis", "..."},  // locales compare exactly
        {"", "quit_dravel", "Quit Dravel"},
        {"fr-FR", "quit_dravel", "Quit Dravel"},
        {"zh-CN", "no.such.key", std::nullopt},
        {"en-US", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " / " << c.key);
        EXPECT_EQ(i18n::translate(c.locale, c.key), c.expected);
    }
}

TEST(CurrentLocale, IsEnglishUntilSetAndFollowsSetLocale) {
    LocaleScope unset{std::string(i18n::LOCALE_UNSET)};
    EXPECT_EQ(i18n::current_locale(), "en");
    EXPECT_EQ(i18n::text_of("config.reloaded"), "Config reloaded");
    i18n::set_current_locale("zh-CN");
    EXPECT_EQ(i18n::current_locale(), "zh-CN");
    EXPECT_EQ(i18n::text_of("config.reloaded"), "配置已重新加载");
    // A key no table has is shown as itself.
    EXPECT_EQ(i18n::text_of("config.no_such_text"), "config.no_such_text");
}

TEST(FillPlaceholders, ReplacesOnlyTheNamedOnes) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    const std::array<std::string_view, 2> names{"keyset", "app_name"};
    const std::array<std::string_view, 2> values{"caps-1", "%{keyset} & Co"};
    const Case cases[] = {
        {"%{keyset} 🔗 %{app_name}", "caps-1 🔗 %{keyset} & Co"},  // values are not rescanned
        {"no placeholders", "no placeholders"},
        {"%{window_name} stays", "%{window_name} stays"},
        {"☝️ Nothing to copy or ${0} may not", "☝️ Nothing to copy or ${0} may not"},
        {"%{keyset}%{keyset}", "caps-1caps-1"},
        {"100% {keyset} %{keyset", "100% {keyset} %{keyset"},
        {"%%{keyset}", "%caps-1"},
        {"%{%{keyset}}", "%{caps-1}"},
        {"%{}", "%{}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(i18n::fill_placeholders(c.text, names, values), c.expected);
    }
    EXPECT_EQ(i18n::fill_placeholders("🚀 Launching %{app_name}...", {{"app_name", "Code"}}),
              "🚀 Launching Code...");
}

std::set<std::string> placeholders_of(std::string_view text) {
    std::set<std::string> found;
    for (std::size_t i = text.find("%{"); i != std::string_view::npos; i = text.find("%{", i + 1)) {
        const std::size_t close = text.find('}', i);
        if (close != std::string_view::npos) found.emplace(text.substr(i + 2, close - i - 2));
    }
    return found;
}

TEST(TranslationTable, EveryKeyOnceWithTheSamePlaceholdersInBothLocales) {
    std::set<std::string_view> keys;
    for (const auto& e : i18n::detail::translation_entries()) {
        SCOPED_TRACE(e.key);
        EXPECT_TRUE(keys.insert(e.key).second) << "listed twice";
        EXPECT_FALSE(e.en_us.empty());
        EXPECT_FALSE(e.zh_cn.empty());
        EXPECT_EQ(placeholders_of(e.en_us), placeholders_of(e.zh_cn));
    }
}

TEST(TranslationTable, HoldsTheKeysTheEngineLooksUp) {
    // Keys named by the warning renderer, the key diagnostics, the reload notices, the tray menu
    // and the window-binding toasts.
    const std::string_view used[] = {"config.reloaded",
                                     "config.warning_title",
                                     "config.version_major_mismatch",
                                     "config.version_minor_mismatch",
                                     "config.unknown_action_noop",
                                     "config.action_gated_by_stability",
                                     "config.custom_modifier_shadows_os",
                                     "config.custom_modifier_no_temporal",
                                     "config.custom_modifier_no_temporal_key_only",
                                     "config.base_layer_block",
                                     "config.duplicate_key",
                                     "config.key_error.duplicate_modifier",
                                     "config.key_error.empty",
                                     "config.key_error.empty_combo",
                                     "config.key_error.invalid_key",
                                     "config.key_error.invalid_modifier",
                                     "config.key_error.trailing_hyphen",
                                     "preferences",
                                     "check_for_updates",
                                     "check_available_updates",
                                     "update",
                                     "feedback",
                                     "documentation",
                                     "tutorial",
                                     "community",
                                     "quit_dravel",
                                     "punctuation.ellipsis",
                                     "bind_window_first",
                                     "binding_window",
                                     "launching_app",
                                     "no_bound_window",
                                     "layer.switched",
                                     "copy_nothing_reasons",
                                     "cut_nothing_reasons"};
    for (std::string_view key : used) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(i18n::translate("zh-CN", key).has_value());
        EXPECT_TRUE(i18n::translate("en-US", key).has_value());
    }
}

TEST(TranslationTable, TextsGivenForBothLocales) {
    const std::string site(i18n::detail::site_base());
    struct Case {
        std::string_view key;
        std::string en, zh;
    };
    const Case cases[] = {
        {"config.key_suggestion.unknown_key",
         "Unknown key name. Check <a href=\"" + site +
             "/docs/getting-started#key-vocabulary\">Key Vocabulary</a>.",
         "未知的按键名称，请查阅<a href=\"" + site +
             "/cn/docs/getting-started#key-vocabulary\">按键词汇表</a>。"},
        {"config.unknown_action_noop",
         "Action <code>%{action}</code> is not recognized and has been replaced with "
         "<code>noop</code>. Check the <a href=\"" +
             site + "/docs/configuration#actions\">action reference</a> for valid names.",
         "动作 <code>%{action}</code> 未被识别，已替换为 <code>noop</code>（无操作）。请查阅 <a "
         "href=\"" +
             site + "/cn/docs/configuration#actions\">动作参考</a> 核对名称。"},
        {"submit_fail",
         "Submission failed, please try again later or contact us 😥: " +
             std::string(i18n::detail::support_address()),
         "提交失败，请稍后重试或联系 😥：" + std::string(i18n::detail::support_address())},
        {"enable_previous_input_source_alert",
         "Please enable the \"Select the previous input source\" shortcut\n(System Preferences "
         "> Keyboard > Shortcuts > Input Sources)",
         "请开启“选择上一个输入法”快捷键\n（系统偏好设置 > 键盘 > 快捷键 > 输入法）"},
        {"punctuation.ellipsis", "...", "…"},
        {"bind_window_first", "☝️ Press %{keyset} to bind an active window first",
         "☝️ 请先按下 %{keyset} 绑定一个激活窗口"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(i18n::translate("en-US", c.key), c.en);
        EXPECT_EQ(i18n::translate("zh-CN", c.key), c.zh);
    }
}

}  // namespace
