// system_info.hpp -- the facts about this computer that the engine program reports once at
// start-up: memory, processors, architecture, host name and the user's preferred UI languages.
// Any thread; each call asks the system afresh.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

struct SystemFacts {
    std::uint64_t total_memory_bytes = 0;
    std::uint64_t logical_processors = 0;
    // GetSystemInfo's processor architecture number (9 x86_64, 12 arm64, ...).
    std::uint32_t processor_architecture = 0;
    // The physical DNS host name; none when it cannot be read or is not valid Unicode.
    std::optional<std::string> host_name;
};

[[nodiscard]] SystemFacts read_system_facts();

// The language names in the user's order ("zh-CN", "en-US"). Natively: LANGUAGE, else LC_ALL,
// else LANG, with "zh_CN.UTF-8" written as "zh-CN".
[[nodiscard]] std::expected<std::vector<std::string>, OsError> preferred_ui_languages();

}  // namespace velto_os
