#include "velto-engine/input_engine/key_text.hpp"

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

}  // namespace velto_engine::input_engine
