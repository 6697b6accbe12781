// keymap_print.hpp -- keymap model values printed as their JSON form in test failures.
#pragma once

#include <ostream>

#include "velto-lib/layer_schema/config.hpp"
#include "velto-lib/layer_schema/config_writer.hpp"

namespace velto_lib::layer_schema {

inline void PrintTo(const ActionTagged& action, std::ostream* os) {
    auto value = action_value(action);
    *os << (value ? value->dump() : value.error().message);
}

inline void PrintTo(const Config& config, std::ostream* os) {
    auto value = config_to_value(config);
    *os << (value ? value->dump() : value.error().message);
}

}  // namespace velto_lib::layer_schema
