// action_error.hpp -- how a triggered action fails: its parameters cannot be read, or a system
// step failed. Clipboard failures and actions without a handling are not failures. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace dravel_next::services {

enum class ActionError : std::uint8_t { InvalidParams, InternalError };

// "InvalidParams", "InternalError": also the error's display form in log lines.
[[nodiscard]] constexpr std::string_view name(ActionError error) {
    switch (error) {
        case ActionError::InvalidParams:
            return "InvalidParams";
        case ActionError::InternalError:
            return "InternalError";
    }
    return "InternalError";
}

using ActionResult = std::expected<void, ActionError>;

}  // namespace dravel_next::services
