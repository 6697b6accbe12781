#include "velto-engine/input_engine/key_text.hpp"

#include "velto-lib/layer_schema/key_syntax_parser.hpp"

namespace velto_engine::input_engine {
namespace {

int sided_index(std::string_view name) noexcept {
    for (std::size_t i = 0; i < SIDED_MODIFIERS.size(); ++i)
        if (SIDED_MODIFIERS[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace

std::set<VirtualKey> HeldModifiers::codes() const {
    std::set<VirtualKey> out;
    for (std::size_t i = 0; i < SIDED_MODIFIERS.size(); ++i)
        if (bits_ & (1u << i)) out.insert(SIDED_MODIFIERS[i].key);
    return out;
}

std::optional<KeyText> compose_key_text(VirtualKey key, HeldModifiers held) noexcept {
    // The one object returned on every path, so it is built in place.
    std::optional<KeyText> text{std::in_place};
    const auto name = velto_lib::key::key_name(key);
    if (!name) {
        text.reset();
        return text;
    }
    held.erase(key);
    for (std::size_t i = 0; held.bits() >> i != 0; ++i) {
        if ((held.bits() & (1u << i)) == 0) continue;
        text->append(SIDED_MODIFIERS[i].name);
        text->push_back('-');
    }
    text->append(*name);  // fits: the buffer holds all eight names and the longest key name
    return text;
}

HeldModifiers parse_key_text_modifiers(std::string_view text) noexcept {
    HeldModifiers out;
    const std::size_t key_at = text.size() - key_name_of_text(text).size();
    if (key_at == 0) return out;
    std::string_view rest = text.substr(0, key_at - 1);
    while (true) {
        const auto dash = rest.find('-');
        const int i = sided_index(rest.substr(0, dash));
        if (i >= 0) out.insert(SIDED_MODIFIERS[static_cast<std::size_t>(i)].key);
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }
    return out;
}

std::optional<LookupText> expand_modifier_side_names(std::string_view text) noexcept {
    // Most texts hold no "_" at all; only then are the two searches worth making.
    if (text.find('_') == std::string_view::npos) return std::nullopt;
    if (text.find("_left") == std::string_view::npos &&
        text.find("_right") == std::string_view::npos)
        return std::nullopt;
    std::optional<LookupText> out{std::in_place};
    std::string_view rest = text;
    bool ok = true;
    while (true) {
        const auto dash = rest.find('-');
        const std::string_view part = rest.substr(0, dash);
        const int i = sided_index(part);
        ok =
            ok && out->append(i >= 0 ? SIDED_MODIFIERS[static_cast<std::size_t>(i)].unsided : part);
        if (dash == std::string_view::npos) break;
        ok = ok && out->push_back('-');
        rest.remove_prefix(dash + 1);
    }
    if (!ok) return std::nullopt;
    return out;
}

std::vector<std::string_view> split_key_sequence(std::string_view text) {
    return velto_lib::layer_schema::split_whitespace_words(text);
}

std::optional<std::string_view> first_key_name(const std::set<VirtualKey>& codes) {
    for (VirtualKey key : codes) {
        if (velto_lib::key::is_trigger(key)) continue;
        const auto name = velto_lib::key::key_name(key);
        if (!name) continue;
        const int i = sided_index(*name);
        return i >= 0 ? SIDED_MODIFIERS[static_cast<std::size_t>(i)].unsided : *name;
    }
    return std::nullopt;
}

}  // namespace velto_engine::input_engine
