#include "velto-engine/input_engine/keymap_slot.hpp"

#include <utility>

namespace velto_engine::input_engine {
namespace {

using velto_lib::layer_schema::Config;

OnePlaceSlot<Config>& initial_slot() {
    static OnePlaceSlot<Config> slot;
    return slot;
}

}  // namespace

// Constant-initialised where std::mutex has a constexpr constructor (glibc); mingw's winpthreads
// mutex initialiser is not a constant expression, so the keyword cannot be required there. Nothing
// uses the slot before main().
OnePlaceSlot<Config> detail::reloaded_keymap;

void put_initial_keymap(Config keymap) {
    initial_slot().put(std::move(keymap));
}
void put_reloaded_keymap(Config keymap) {
    detail::reloaded_keymap.put(std::move(keymap));
}
std::optional<Config> take_initial_keymap() {
    return initial_slot().take();
}

}  // namespace velto_engine::input_engine
