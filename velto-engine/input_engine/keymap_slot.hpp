// keymap_slot.hpp -- the two slots that hand keymaps to the hook thread's input engine: the
// initial keymap (left by the engine start) and the reloaded keymap (left by the hot reload after
// every successful reload). Any thread puts; the hook thread takes, which empties the slot.
#pragma once

#include <optional>

#include "velto-engine/input_engine/one_place_slot.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::input_engine {

namespace detail {
// The slot itself, so the empty case below is a load in the caller.
extern OnePlaceSlot<velto_lib::layer_schema::Config> reloaded_keymap;
}  // namespace detail

void put_initial_keymap(velto_lib::layer_schema::Config keymap);
void put_reloaded_keymap(velto_lib::layer_schema::Config keymap);
[[nodiscard]] std::optional<velto_lib::layer_schema::Config> take_initial_keymap();
// Asked before every key event: nothing waits almost always.
[[nodiscard]] inline std::optional<velto_lib::layer_schema::Config> take_reloaded_keymap() {
    if (!detail::reloaded_keymap.filled()) [[likely]]
        return std::nullopt;
    return detail::reloaded_keymap.take();
}

}  // namespace velto_engine::input_engine
