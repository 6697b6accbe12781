#include "velto-engine/input_engine/keymap_slot.hpp"

#include <utility>

namespace velto_engine::input_engine {
namespace {

using velto_lib::layer_schema::Config;

OnePlaceSlot<Config>& initial_slot() {
    static OnePlaceSlot<Config> slot;
    return slot;
}

OnePlaceSlot<Config>& reload_slot() {
    static OnePlaceSlot<Config> slot;
    return slot;
}

}  // namespace

void put_initial_keymap(Config keymap) {
    initial_slot().put(std::move(keymap));
}
void put_reloaded_keymap(Config keymap) {
    reload_slot().put(std::move(keymap));
}
std::optional<Config> take_initial_keymap() {
    return initial_slot().take();
}
std::optional<Config> take_reloaded_keymap() {
    return reload_slot().take();
}

}  // namespace velto_engine::input_engine
