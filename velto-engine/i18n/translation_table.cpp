/*
 * Supplies the user-facing wording in English and Simplified Chinese, one row per key with both
 * languages side by side. translation_entries builds the rows afresh on each call, and
 * translation.cpp moves the texts into its per-locale maps on the first lookup. Plain rows are
 * literals; rows with a link or the support address are assembled at run time from the two build
 * settings. Nothing is filled in here: placeholders stay in the text until fill_placeholders
 * replaces them. No state is kept, so calls from several threads do not interfere.
 */
#include "velto-engine/i18n/detail/translation_table.hpp"

#include <fmt/format.h>

// Build settings, passed in by velto-engine/CMakeLists.txt.
#if !defined(DRAVEL_SITE_BASE) || !defined(DRAVEL_SUPPORT_EMAIL)
#error "DRAVEL_SITE_BASE and DRAVEL_SUPPORT_EMAIL must be defined by the build"
#endif

namespace velto_engine::i18n::detail {

// The path given to link brings the slash between host and page, so the setting has to end without
// one: a base ending in "/" joined to "/docs/configuration#actions" would put two slashes in a
// row. The scheme belongs to the setting too, because without it a browser would take the anchor's
// target as a relative path.
std::string_view site_base() {
    // The macro has to expand to a quoted string. The check at the top proves only that it is
    // defined, so an unquoted value gets past it and fails to compile here. The view is returned
    // without a copy; as it refers to a literal, callers may keep it for the whole run.
    return DRAVEL_SITE_BASE;
}
// The address is used as bare text inside messages and is not wrapped in an anchor, so the setting
// should hold the address alone, without a "mailto:" prefix, which users would see.
std::string_view support_address() {
    // As with the site's address, a quoted literal is needed, because the returned view owns
    // nothing and must not refer to a temporary string.
    return DRAVEL_SUPPORT_EMAIL;
}

namespace {

// An anchor to a page of the product's web site.
std::string link(std::string_view path, std::string_view text) {
    // The three fields take base, path and text in that order, and the backslashes only put
    // quotation marks around the target. fmt interprets the format string alone, so a "%{name}"
    // inside `text` would pass through untouched, whereas one written into the format string would
    // be read as a field of fmt. Nothing is escaped here: path and text go in as HTML, so a
    // quotation mark in the path would end the attribute early. English rows pass paths under
    // "/docs", Chinese rows the matching ones under "/cn/docs", and a changed page or "#" anchor
    // has to be updated in both.
    return fmt::format("<a href=\"{}{}\">{}</a>", site_base(), path, text);
}

// Needed because the compiler joins neighbouring literals but cannot join them with the
// std::string that link returns. The pieces are views, and the one made from link's result refers
// to a temporary. That temporary lives until the end of the full expression containing the call,
// so it is still there while cat reads it. A list of such views stored in a variable and passed on
// later would dangle.
std::string cat(std::initializer_list<std::string_view> pieces) {
    // The result owns its characters, so the row keeps a complete text after the pieces and link's
    // temporary string are gone. An empty list gives an empty text.
    std::string out;
    // Pieces are appended in the order given with nothing between them, so spaces and punctuation
    // around a link belong in the neighbouring pieces. "config.key_suggestion.unknown_key" shows
    // it: the English text is "Unknown key name. Check " with its final space, then the anchor,
    // then "."; the Chinese one has no space before the anchor, as its typography wants none
    // there.
    for (std::string_view p : pieces) out += p;
    return out;
}

}  // namespace

// A row is key, English, Chinese, in the order of TranslationEntry's members. The two texts have
// the same type, so swapping them compiles and shows each language to the wrong users. The key is
// a view and outlives this call, so it must be a literal; the texts own their characters because
// some are put together here. Keys are matched byte for byte: renaming one here without its
// callers makes text_of show the key itself. The order of rows and their grouping do not affect
// lookup, but for a repeated key the first row wins, so a later duplicate has no effect.
std::vector<TranslationEntry> translation_entries() {
    // A std::string rather than the view, because the rows join it to literals with "+", which
    // needs a string on one side. Four texts use it: both languages of "submit_fail" and of
    // "some_ploblem_contact_us_with_info_below". The address is thus part of the finished text and
    // needs no placeholder or argument from callers.
    const std::string support(support_address());
    // Placeholders are matched by name, so a translation may reorder them but must spell them
    // alike: "config.duplicate_key" has key before path in English and path before key in Chinese.
    // Values are texts, so a line number 12 is passed as "12". "${0}" is not touched by
    // fill_placeholders. Texts with tags are HTML, so plain values filled into them need
    // html_escape first. A text filled in for "%{suggestion}" must have its own placeholders
    // replaced beforehand, since inserted values are not scanned again; escaping it would display
    // its tags. Menu titles stand without an ellipsis, which the menu row's flag governs.
    return {
        // Keymap notices and warnings.
        {"config.reloaded", "Config reloaded", "配置已重新加载"},
        {"config.warning_title", "Config Warning", "配置警告"},
        {"config.version_major_mismatch",
         "Unsupported config version <code>%{got}</code>. Expected major version "
         "<code>%{current}</code>.",
         "不支持的配置版本 <code>%{got}</code>，要求主版本为 <code>%{current}</code>。"},
        {"config.version_minor_mismatch",
         "Config version mismatch: got <code>%{got}</code>, expected <code>%{current}</code>. "
         "Some features may not be available.",
         "配置版本不匹配：当前为 <code>%{got}</code>，期望 "
         "<code>%{current}</code>。部分功能可能不可用。"},
        {"config.unknown_action_noop",
         cat({"Action <code>%{action}</code> is not recognized and has been replaced with "
              "<code>noop</code>. Check the ",
              link("/docs/configuration#actions", "action reference"), " for valid names."}),
         cat({"动作 <code>%{action}</code> 未被识别，已替换为 <code>noop</code>（无操作）。请查阅 ",
              link("/cn/docs/configuration#actions", "动作参考"), " 核对名称。"})},
        {"config.action_gated_by_stability",
         "Action <code>%{action}</code> at <code>%{location}</code> has been replaced with "
         "<code>noop</code>. To opt into experimental actions, set "
         "<code>\"experimental_actions\": true</code> at the top of your config.",
         "动作 <code>%{action}</code>（位于 <code>%{location}</code>）已替换为 "
         "<code>noop</code>（无操作）。如需启用实验性动作，请在配置顶层添加 "
         "<code>\"experimental_actions\": true</code>。"},
        {"config.custom_modifier_shadows_os",
         cat({"<code>custom_modifiers</code> key <kbd>%{key}</kbd> shadows a built-in OS "
              "modifier. OS modifiers are handled by hardware flags, so this declaration will "
              "have no effect. See ",
              link("/docs/getting-started#custom-modifiers", "Custom Modifiers"), "."}),
         cat({"<code>custom_modifiers</code> 中的 <kbd>%{key}</kbd> "
              "与内置系统修饰键同名。系统修饰键由硬件 flags 处理，因此这条声明不会生效。请参阅 ",
              link("/cn/docs/getting-started#custom-modifiers", "自定义修饰键"), "。"})},
        {"config.custom_modifier_no_temporal",
         "Custom modifier <kbd>%{physical_key}</kbd> (alias <kbd>%{alias}</kbd>) has no key mode "
         "(<code>mod_tap</code> / <code>tap_hold</code> / <code>long_press</code>) in any layer. "
         "Shortcuts using <kbd>%{alias}-*</kbd> will not trigger at runtime.",
         "自定义修饰键 <kbd>%{physical_key}</kbd>（别名 <kbd>%{alias}</kbd>）在所有层中均无按键模式"
         "（<code>mod_tap</code> / <code>tap_hold</code> / <code>long_press</code>）。使用 "
         "<kbd>%{alias}-*</kbd> 的快捷键将不会在运行时触发。"},
        {"config.custom_modifier_no_temporal_key_only",
         "Custom modifier <kbd>%{physical_key}</kbd> (alias <kbd>%{alias}</kbd>) has no key mode "
         "(<code>mod_tap</code> / <code>tap_hold</code> / <code>long_press</code>) in any layer. "
         "This key cannot trigger <kbd>%{alias}-*</kbd> shortcuts, but other keys mapped to "
         "<kbd>%{alias}</kbd> can.",
         "自定义修饰键 <kbd>%{physical_key}</kbd>（别名 <kbd>%{alias}</kbd>）在所有层中均无按键模式"
         "（<code>mod_tap</code> / <code>tap_hold</code> / "
         "<code>long_press</code>）。无法通过此键触发 "
         "<kbd>%{alias}-*</kbd> 快捷键，但其他映射到 <kbd>%{alias}</kbd> 的键仍可触发。"},
        {"config.base_layer_block",
         cat({"Layer <code>%{layer}</code> has <code>type: \"base\"</code> and <code>on_miss: "
              "\"block\"</code>. All unmapped keys will be blocked, which may cause your keyboard "
              "to stop responding. If you can no longer type, quit Dravel, fix your keymap file, "
              "and restart. See ",
              link("/docs/getting-started#layers", "Layers"), "."}),
         cat({"<code>%{layer}</code> 层被设定为 <code>type: \"base\"</code> 与 <code>on_miss: "
              "\"block\"</code>，所有未映射的按键都会被拦截，这可能导致键盘失灵。"
              "如果键盘已无法正常输入，请退出 Dravel，修改按键映射文件后重新启动。请参阅 ",
              link("/cn/docs/getting-started#layers", "层"), "。"})},
        {"config.duplicate_key",
         "Duplicate key <kbd>%{key}</kbd> in <code>%{path}</code> (line %{line}, %{count} "
         "occurrences). JSON keeps only the LAST one, so the earlier definitions were discarded "
         "— if this is a <kbd>&gt;</kbd> sequence block, an entire submenu was dropped. Rename "
         "or merge them.",
         "<code>%{path}</code> 中的键 <kbd>%{key}</kbd> 重复了（第 %{line} 行，共 %{count} 处）。"
         "JSON 只保留最后一个，前面的定义已被丢弃 —— 如果它是 <kbd>&gt;</kbd> "
         "序列块，那么整个子菜单都没了。请改名或合并。"},

        // Key errors.
        {"config.key_error.duplicate_modifier",
         "Duplicate modifier <kbd>%{name}</kbd> in combo <kbd>%{input}</kbd>.",
         "组合 <kbd>%{input}</kbd> 中修饰键 <kbd>%{name}</kbd> 重复。"},
        {"config.key_error.empty", "Empty binding key.", "绑定按键为空。"},
        {"config.key_error.empty_combo", "Empty combo segment in <kbd>%{input}</kbd>.",
         "<kbd>%{input}</kbd> 中存在空的组合段。"},
        {"config.key_error.invalid_key", "Invalid key <kbd>%{name}</kbd>. %{suggestion}",
         "无效的按键 <kbd>%{name}</kbd>。%{suggestion}"},
        {"config.key_error.invalid_modifier", "Invalid modifier <kbd>%{name}</kbd>. %{suggestion}",
         "无效的修饰键 <kbd>%{name}</kbd>。%{suggestion}"},
        {"config.key_error.trailing_hyphen",
         "Trailing hyphen in <kbd>%{input}</kbd> (key name missing).",
         "<kbd>%{input}</kbd> 末尾有多余的连字符（缺少按键名称）。"},

        // Key suggestions.
        {"config.key_suggestion.define_custom_modifier",
         "This is not a built-in modifier. Define it in <code>custom_modifiers</code> first.",
         "这不是内置修饰键。请先在 <code>custom_modifiers</code> 中定义。"},
        {"config.key_suggestion.key_not_modifier",
         "<kbd>%{name}</kbd> is a key, not a modifier. To use it as a modifier, define it in "
         "<code>custom_modifiers</code> first.",
         "<kbd>%{name}</kbd> 是一个按键，不是修饰键。若要将其用作修饰键，请先在 "
         "<code>custom_modifiers</code> 中定义。"},
        {"config.key_suggestion.unknown_key",
         cat({"Unknown key name. Check ",
              link("/docs/getting-started#key-vocabulary", "Key Vocabulary"), "."}),
         cat({"未知的按键名称，请查阅",
              link("/cn/docs/getting-started#key-vocabulary", "按键词汇表"), "。"})},
        {"config.key_suggestion.unknown_modifier",
         "Unknown modifier. Valid built-in modifiers: <kbd>ctrl</kbd>, <kbd>shift</kbd>, "
         "<kbd>alt</kbd>, <kbd>super</kbd> (or <kbd>cmd</kbd> on macOS).",
         "未知的修饰键。有效的内置修饰键：<kbd>ctrl</kbd>、<kbd>shift</kbd>、<kbd>alt</kbd>、"
         "<kbd>super</kbd>（macOS 上可用 <kbd>cmd</kbd>）。"},
        {"config.key_suggestion.use_alt_or_opt",
         "Use <kbd>alt</kbd> (or <kbd>opt</kbd> on macOS) instead.",
         "请使用 <kbd>alt</kbd>（macOS 上可用 <kbd>opt</kbd>）。"},
        {"config.key_suggestion.use_backslash",
         "Use <kbd>backslash</kbd> instead (JSON escape conflict).",
         "请使用 <kbd>backslash</kbd>（反斜杠在 JSON 中有转义冲突）。"},
        {"config.key_suggestion.use_backtick_literal",
         "Use <kbd>backtick</kbd> instead (visual ambiguity).",
         "请使用 <kbd>backtick</kbd>（反引号字面量容易产生歧义）。"},
        {"config.key_suggestion.use_ctrl", "Use <kbd>ctrl</kbd> instead.",
         "请使用 <kbd>ctrl</kbd>。"},
        {"config.key_suggestion.use_delete_or_backspace",
         "Use <kbd>delete</kbd> for forward delete, or <kbd>backspace</kbd> for the large delete "
         "key.",
         "前向删除请使用 <kbd>delete</kbd>，大删除键请使用 <kbd>backspace</kbd>。"},
        {"config.key_suggestion.use_instead", "Use <kbd>%{correct}</kbd> instead.",
         "请使用 <kbd>%{correct}</kbd>。"},
        {"config.key_suggestion.use_literal",
         "Use the literal <kbd>%{literal}</kbd> instead. Only <kbd>minus</kbd>, "
         "<kbd>backslash</kbd>, and <kbd>backtick</kbd> require word names.",
         "请使用字面量 <kbd>%{literal}</kbd>。只有 <kbd>minus</kbd>、<kbd>backslash</kbd> 和 "
         "<kbd>backtick</kbd> 需要使用单词名称。"},
        {"config.key_suggestion.use_lowercase",
         "Use <kbd>%{lower}</kbd> instead. Key names must be lowercase.",
         "请使用 <kbd>%{lower}</kbd>。按键名称必须为小写。"},
        {"config.key_suggestion.use_shift_combo",
         "Use <kbd>%{correct}</kbd> instead. Keys must reference physical US QWERTY positions, "
         "not Shift-produced characters.",
         "请使用 <kbd>%{correct}</kbd>。按键必须对应物理 US QWERTY 键位，而非 Shift 产生的字符。"},
        {"config.key_suggestion.use_super_or_cmd",
         "Use <kbd>super</kbd> (or <kbd>cmd</kbd> on macOS) instead.",
         "请使用 <kbd>super</kbd>（macOS 上可用 <kbd>cmd</kbd>）。"},
        {"config.key_suggestion.use_super_or_win",
         "Use <kbd>super</kbd> (or <kbd>win</kbd>) instead.",
         "请使用 <kbd>super</kbd>（或 <kbd>win</kbd>）。"},

        // Clipboard.
        {"copy_failed", "☝️ Copy failed", "☝️ 复制失败"},
        {"copy_nothing_reasons",
         "☝️ Nothing to copy or ${0} may not use the standard clipboard",
         "☝️ 没有可复制的内容，或 ${0} 可能未使用标准剪贴板"},
        {"cut_failed", "☝️ Cut failed", "☝️ 剪切失败"},
        {"cut_nothing_reasons", "☝️ Nothing to cut or ${0} may not use the standard clipboard",
         "☝️ 没有可剪切的内容，或 ${0} 可能未使用标准剪贴板"},
        {"selected_content_too_large", "☝️ The selected content is too large",
         "☝️ 选中的内容过大"},

        // Window binding and launching.
        {"bind_window_first", "☝️ Press %{keyset} to bind an active window first",
         "☝️ 请先按下 %{keyset} 绑定一个激活窗口"},
        {"binding_window", "%{keyset} 🔗 %{app_name}", "%{keyset} 🔗 %{app_name}"},
        {"no_bound_window", "☝️ No window is bound to this shortcut",
         "☝️ 该快捷键没有绑定窗口"},
        {"press_again_to_launch", "☝️ Press %{keyset} again to launch %{window_name}",
         "☝️ 再次按下 %{keyset} 以打开 %{window_name}"},
        {"launch_app", "Launch app:", "打开应用："},
        {"launching_app", "🚀 Launching %{app_name}...", "🚀 正在打开 %{app_name} …"},
        {"launch_app_failed", "💥 Launching %{app_name} failure", "💥 打开 %{app_name} 失败"},
        {"minimize_window", "Minimize window:", "最小化窗口："},
        {"activate_fullscreen_without_minimizing",
         "When you minimize a window, the previous window will be automatically activated. You "
         "can choose whether to minimize the current window when the previous window is full "
         "screen.",
         "最小化窗口时，上一个窗口会被自动激活。当上一个窗口为全屏时，你可以选择是否最小化当前窗口"
         "。"},
        {"even_if_previous_window_fullscreen", "Even if the previous window is full screen",
         "即使上一个窗口为全屏"},
        {"fullscreen_focusing_window_cannot_be_monimized",
         "☝️ Cannot minimize window in full screen mode",
         "☝️ 全屏模式下无法最小化窗口"},
        {"get_focused_window_fail", "🙁 Get focused window fail",
         "🙁 获取当前窗口失败"},
        {"no_focused_window", "☝️ There is no focusing window",
         "☝️ 当前没有聚焦的窗口"},
        {"get_app_info_fail", "(Get Info of the Application Fail)", "（获取应用信息失败）"},
        {"window_info_stored_in_log", "👌 Window's info has been stored in the log",
         "👌 窗口信息已保存到日志中"},
        {"pin_the_window", "Pin the Window", "置顶窗口"},
        {"unpin_the_window", "Unpin the Window", "取消置顶窗口"},
        {"without_confirmation", "Without confirmation", "无需确认"},

        // Layers and Caps Lock.
        {"layer.switched", "🗂️ %{name}", "🗂️ %{name}"},
        {"can_release_capslock", "☝️ You can release the Caps Lock key now",
         "☝️ 现在可以松开 Caps Lock 键了"},
        {"hold_to_keep_display", "☝️ Hold the Caps Lock key to keep the Cheat Sheet displayed",
         "☝️ 按住 Caps Lock 键以保持显示速查表"},
        {"press_capslock", "Press Caps Lock:", "按下 Caps Lock："},

        // Feedback and crash reports.
        {"feedback", "Feedback", "意见反馈"},
        {"feedback_form", "Feedback Form", "反馈表单"},
        {"dravel_feedback", "Dravel Feedback", "Dravel 意见反馈"},
        {"bug_report", "Bug Report", "问题报告"},
        {"feature_request", "Feature Request", "功能建议"},
        {"crash_report", "Crash Report", "崩溃报告"},
        {"enter_title", "Please enter a title... (Required)", "请输入标题…（必填）"},
        {"enter_details", "Please enter details... (Required)", "请输入详细内容…（必填）"},
        {"feedback_description",
         "Please provide the steps needed to reliably reproduce the problem, or a detailed "
         "description of your suggestion, so that we have a clear picture of your request and "
         "react to it with maximum effectiveness.",
         "请提供能稳定复现问题的步骤，或详细描述你的建议，以便我们清楚地了解你的需求，并尽快作出回"
         "应。"},
        {"feedback_name_placeholder", "Your Name (Optional)", "你的名字（选填）"},
        {"feedback_email_placeholder", "Your Email (Optional)", "你的邮箱（选填）"},
        {"feedback_attach_file", "Attach File...", "添加附件…"},
        {"send_feedback", "Send Feedback", "发送反馈"},
        {"send_this_time", "Send this time", "仅本次发送"},
        {"always_send", "Always send", "总是发送"},
        {"send_profile_log_crash_report", "Send system infomation, log file and crash report",
         "发送系统信息、日志文件和崩溃报告"},
        {"recommanded_to_send_feedback_to_report",
         "Sending a crash report is helpful to resolve this issue. Do you want to send it?",
         "发送崩溃报告有助于解决这个问题。是否发送？"},
        {"get_a_crash_last_run", "Dravel crashed in the last run", "Dravel 在上次运行时发生了崩溃"},
        {"go_to_send_a_feedback", "Go to send a feedback…", "前往发送反馈…"},
        {"submit_success", "Submitted successfully, thank you for your feedback 😉",
         "提交成功，感谢你的反馈 😉"},
        {"submit_fail", "Submission failed, please try again later or contact us 😥: " + support,
         "提交失败，请稍后重试或联系 😥：" + support},
        {"some_ploblem_contact_us_with_info_below",
         "Some problems have occurred, please try again later, or contact us (" + support +
             ") with the information below:",
         "出现了一些问题，请稍后重试，或附上以下信息联系我们（" + support + "）："},

        // Menu, updates and help.
        {"preferences", "Preferences", "偏好设置"},
        {"check_for_updates", "Check for Updates", "检查更新"},
        {"check_available_updates", "Check for Available Updates", "检查可用更新"},
        {"update", "Update", "更新"},
        {"restart_now", "Restart Now", "立即重启"},
        {"quit_dravel", "Quit Dravel", "退出 Dravel"},
        {"documentation", "Documentation", "使用文档"},
        {"tutorial", "Tutorial", "入门教程"},
        {"community", "Community", "交流分享"},
        {"learn_more", "Learn More", "了解更多"},
        {"advanced_setting", "Advanced", "高级"},
        {"console", "Console", "控制台"},
        {"log", "Log", "日志"},
        {"system", "System", "系统"},

        // Accessibility, input sources and secure input.
        {"get_access_desc",
         "Dravel offers great features by using the Accessibility Services, to make Dravel work "
         "correctly, please do the following to enable Accessibility:",
         "Dravel 借助辅助功能服务提供强大的功能。为了让 Dravel "
         "正常工作，请按以下步骤开启辅助功能："},
        {"get_access_step_1",
         "Open System Preferences > Security & Privacy > Privacy > Accessibility.",
         "打开 系统偏好设置 > 安全性与隐私 > 隐私 > 辅助功能。"},
        {"get_access_step_2",
         "Click the lock icon in the lower-left of the window and enter your password to unlock "
         "the settings.",
         "点击窗口左下角的锁形图标，输入密码以解锁设置。"},
        {"get_access_step_3", "Check the box of Dravel.", "勾选 Dravel。"},
        {"get_access_step_done",
         "All things done! Dravel will restart, if not, please open it again manually.",
         "全部完成！Dravel 将会重新启动，如果没有，请手动重新打开。"},
        {"open_system_preferences", "Open System Preferences", "打开系统偏好设置"},
        {"enable_previous_input_source_alert",
         "Please enable the \"Select the previous input source\" shortcut\n(System Preferences > "
         "Keyboard > Shortcuts > Input Sources)",
         "请开启“选择上一个输入法”快捷键\n（系统偏好设置 > 键盘 > 快捷键 > 输入法）"},
        {"no_input_source_specified", "No input source specified", "未指定输入法"},
        {"hotkeys_freezing_by_secure_input",
         "☝️ Dravel's shortcuts are temporarily disabled because Secure Input has been turned "
         "on "
         "by the app below:",
         "☝️ 由于下方应用开启了安全输入，Dravel 的快捷键暂时被禁用："},
        {"hotkeys_freezing_reason",
         "• In most cases, this is because you are entering a password or sensitive information. "
         "If so, it will be fine after the input is complete.",
         "• 大多数情况下，这是因为你正在输入密码或敏感信息。如果是这样，输入完成后即可恢复。"},
        {"hotkeys_freezing_warning",
         "• For some technical reasons, the app shown above is not absolutely accurate, please "
         "judge with the tip above.",
         "• 由于一些技术原因，上方显示的应用并不绝对准确，请结合上面的提示进行判断。"},

        // Common words and punctuation.
        {"ok", "OK", "好"},
        {"cancel", "Cancel", "取消"},
        {"continue", "Continue", "继续"},
        {"continue_to_use", "Continue to Use", "继续使用"},
        {"done", "Done", "完成"},
        {"none", "None", "无"},
        {"invalid_parameters", "Invalid parameters", "参数无效"},
        {"punctuation.colon", ":", "："},
        {"punctuation.ellipsis", "...", "…"},
    };
}

}  // namespace velto_engine::i18n::detail
