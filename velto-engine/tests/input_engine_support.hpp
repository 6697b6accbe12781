// input_engine_support.hpp -- keymaps and readable renderings of the input engine's decisions for
// the engine's tests.
#pragma once

#include <string>
#include <string_view>

#include "velto-engine/input_engine/input_engine.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/layer_schema/config.hpp"

namespace velto_engine::input_engine::testing {

// How a test keymap becomes the engine's Config.
enum class KeymapSource : std::uint8_t {
    loader,  // the keymap loader on the JSON text: what the engine gets in the program
    model,   // the model reader and the loader's layer building, for what the loader refuses
             // (tap_hold bindings)
};

// A "version" is added when the keymap has none. Fails the calling test on a bad keymap.
[[nodiscard]] velto_lib::layer_schema::Config make_keymap(velto_lib::json::Json keymap,
                                                          KeymapSource source);
[[nodiscard]] velto_lib::layer_schema::Config make_keymap_text(std::string_view jsonc,
                                                               KeymapSource source);

[[nodiscard]] TimePoint at_ms(long long ms);

// "swallow", "pass", "nothing", "run <description>", "send_key [123,[]]",
// "layers [nav,base] Nav".
[[nodiscard]] std::string render(const KeyOutput& output);
// The decisions joined by " ; ".
[[nodiscard]] std::string render(const DecisionList& decisions);
// "[nav,base] Nav"
[[nodiscard]] std::string render(const LayerStackSnapshot& stack);
// "[dv-g] {dv-g=ctrl-home, dv-t>} InFlight timeout_active"
[[nodiscard]] std::string render(const SequenceProgress& progress);

}  // namespace velto_engine::input_engine::testing
