/*
 * Gives the text forms of a keymap version, such as "1.0", and of a layer's activation type.
 */
#include "velto-lib/layer_schema/config.hpp"

#include <fmt/format.h>

namespace velto_lib::layer_schema {

std::string to_string(const KeymapVersion& version) {
    return fmt::format("{}.{}", version.major, version.minor);
}

std::string_view activation_type_name(ActivationType type) noexcept {
    switch (type) {
        case ActivationType::base:
            return "base";
        case ActivationType::manual:
            return "manual";
        case ActivationType::auto_app:
            return "auto_app";
    }
    // Reached only with a value outside the enumerators.
    return {};
}

}  // namespace velto_lib::layer_schema
