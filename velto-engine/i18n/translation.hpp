// translation.hpp -- the engine's user-facing texts in Simplified Chinese and English: lookup by
// key with locale fallback, the process-wide current locale and "%{name}" placeholders.
// Any thread; the table is built once on first lookup and read-only afterwards.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace velto_engine::i18n {

inline constexpr std::string_view LOCALE_ZH_CN = "zh-CN";
inline constexpr std::string_view LOCALE_EN_US = "en-US";
// The current locale until the engine start sets one; it finds the English texts by fallback.
inline constexpr std::string_view LOCALE_UNSET = "en";

// The text of `key` for `locale`: the locale itself, then its parents (cut at each "-" from the
// right), then "en-US"; none when no table has the key.
[[nodiscard]] std::optional<std::string_view> translate(std::string_view locale,
                                                        std::string_view key);

// Replace and read the process-wide current locale ("en" until set).
void set_locale(std::string locale);
inline void set_current_locale(std::string locale) {
    set_locale(std::move(locale));
}
[[nodiscard]] std::string current_locale();

// `text` with every "%{name}" whose name is in `names` replaced by the value at the same index
// of `values`; other placeholders, "${0}" among them, stay as written. One scan: a value that
// itself holds a placeholder is not expanded.
[[nodiscard]] std::string fill_placeholders(std::string_view text,
                                            std::span<const std::string_view> names,
                                            std::span<const std::string_view> values);

using Param = std::pair<std::string_view, std::string_view>;
[[nodiscard]] std::string fill_placeholders(std::string_view text,
                                            std::initializer_list<Param> params);

// The calling convention of every user of the table: the key's text for the current locale, or
// the key itself when no table has it.
[[nodiscard]] std::string text_of(std::string_view key);

}  // namespace velto_engine::i18n
