#include "velto-engine/input_engine/action_value.hpp"

#include "velto-lib/layer_schema/config_writer.hpp"

namespace velto_engine::input_engine {

// The keymap writer lives in the shared library below the engine and needs the same form, so
// the conversion is written there once.
std::expected<velto_lib::json::Json, velto_lib::Error> action_to_value(
    const velto_lib::layer_schema::ActionTagged& action) {
    return velto_lib::layer_schema::action_value(action);
}

}  // namespace velto_engine::input_engine
