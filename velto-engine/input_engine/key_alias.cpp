/*
 * Translates alternative modifier names into canonical ones by scanning a small constexpr table.
 * No canonical name is itself an alias, so one pass settles any name and resolving a result again
 * changes nothing: "cmd" gives "super", and "super" stays "super".
 */
#include "velto-engine/input_engine/key_alias.hpp"

#include <array>
#include <utility>

namespace velto_engine::input_engine {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> ALIASES = {{
    {"cmd", "super"},
    {"win", "super"},
    {"meta", "super"},
    {"opt", "alt"},
    {"cmd_left", "super_left"},
    {"win_left", "super_left"},
    {"meta_left", "super_left"},
    {"cmd_right", "super_right"},
    {"win_right", "super_right"},
    {"meta_right", "super_right"},
    {"opt_left", "alt_left"},
    {"opt_right", "alt_right"},
}};

}  // namespace

std::string_view resolve_key_alias(std::string_view name) noexcept {
    for (const auto& [alias, canonical] : ALIASES) {
        if (alias == name) return canonical;
    }
    return name;
}

}  // namespace velto_engine::input_engine
