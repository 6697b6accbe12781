/*
 * Serves texts from two per-locale maps that are filled once from the constant table. text_of
 * reads the current locale, and translate tries it, its parents and then English. The locale is
 * the only state that changes and has its own mutex; the maps need no lock once built. Filling
 * placeholders is a separate step on the text found.
 */
#include "velto-engine/i18n/translation.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "velto-engine/i18n/detail/translation_table.hpp"

namespace velto_engine::i18n {

namespace {

// With std::equal_to<>, is_transparent lets find take a string_view directly, without building a
// std::string for each lookup.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};
using KeyTexts = std::unordered_map<std::string, std::string, StringHash, std::equal_to<>>;
using Tables = std::unordered_map<std::string, KeyTexts, StringHash, std::equal_to<>>;

const Tables& tables() {
    // Built on the first lookup by whichever thread comes first; read-only afterwards.
    static const Tables built = [] {
        Tables t;
        // Both references stay valid: inserting the second locale may rehash the outer map, but
        // its elements do not move.
        KeyTexts& zh = t[std::string(LOCALE_ZH_CN)];
        KeyTexts& en = t[std::string(LOCALE_EN_US)];
        for (auto& e : detail::translation_entries()) {
            // emplace keeps the first text if a key occurs twice in the table.
            zh.emplace(std::string(e.key), std::move(e.zh_cn));
            en.emplace(std::string(e.key), std::move(e.en_us));
        }
        return t;
    }();
    return built;
}

// The returned view points into the static tables, so it outlives the call and the arguments.
std::optional<std::string_view> lookup(std::string_view locale, std::string_view key) {
    const Tables& t = tables();
    const auto table = t.find(locale);
    if (table == t.end()) return std::nullopt;
    const auto text = table->second.find(key);
    if (text == table->second.end()) return std::nullopt;
    return std::string_view(text->second);
}

std::mutex locale_mutex;
std::string locale_value(LOCALE_UNSET);  // guarded by locale_mutex

}  // namespace

std::optional<std::string_view> translate(std::string_view locale, std::string_view key) {
    if (auto text = lookup(locale, key)) return text;
    while (true) {
        // "en-GB" is cut to "en", finds no table and ends at "en-US". "zh-TW" also ends in
        // English, because its parent "zh" is not "zh-CN".
        const std::size_t dash = locale.rfind('-');
        if (dash == std::string_view::npos) break;
        // A trailing "-x" only introduces a private-use part and is no parent of its own:
        // "zh-CN-x-a" is cut to "zh-CN-x", then to "zh-CN".
        locale = locale.substr(0, dash);
        while (locale.ends_with("-x")) locale.remove_suffix(2);
        if (auto text = lookup(locale, key)) return text;
    }
    return lookup(LOCALE_EN_US, key);
}

void set_locale(std::string locale) {
    std::lock_guard lock(locale_mutex);
    locale_value = std::move(locale);
}

std::string current_locale() {
    // Returns a copy, since a view could be invalidated by set_locale after the lock is released.
    std::lock_guard lock(locale_mutex);
    return locale_value;
}

std::string fill_placeholders(std::string_view text, std::span<const std::string_view> names,
                              std::span<const std::string_view> values) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = text.find("%{", i);
        if (start == std::string_view::npos) break;
        const std::size_t close = text.find('}', start + 2);
        if (close == std::string_view::npos) break;
        const std::string_view name = text.substr(start + 2, close - start - 2);
        std::optional<std::string_view> value;
        // A name without a value at its index counts as unknown; for a repeated name the first
        // value wins.
        for (std::size_t n = 0; n < names.size() && n < values.size(); ++n) {
            if (names[n] == name) {
                value = values[n];
                break;
            }
        }
        // In "%{a%{b}" the first candidate name is "a%{b"; scanning on after the "%" then finds
        // "%{b}".
        if (!value) {
            // Not ours: keep the "%" and scan on from the next character, so a placeholder
            // that begins inside this one is still found.
            out.append(text.substr(i, start + 1 - i));
            i = start + 1;
            continue;
        }
        out.append(text.substr(i, start - i));
        out.append(*value);
        i = close + 1;
    }
    // Copies what follows the last replacement, including an opening "%{" that is never closed.
    out.append(text.substr(i));
    return out;
}

// Splits the pairs into parallel lists of views; the parameters' storage must last until the call
// returns.
std::string fill_placeholders(std::string_view text, std::initializer_list<Param> params) {
    std::vector<std::string_view> names;
    std::vector<std::string_view> values;
    names.reserve(params.size());
    values.reserve(params.size());
    for (const auto& [name, value] : params) {
        names.push_back(name);
        values.push_back(value);
    }
    return fill_placeholders(text, names, values);
}

std::string text_of(std::string_view key) {
    // The temporary locale string may end with this statement, because the view found refers to
    // the tables and not to it.
    const auto text = translate(current_locale(), key);
    return text ? std::string(*text) : std::string(key);
}

}  // namespace velto_engine::i18n
