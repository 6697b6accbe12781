#include "velto-platform/os/env.hpp"

#include <cstdlib>

#include "velto-platform/os/utf16.hpp"

namespace velto_os {

std::optional<std::string> env_var(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!utf8_to_utf16(text)) return std::nullopt;  // Linux values are bytes; ours must be UTF-8
    return text;
}

}  // namespace velto_os
