// host_options.hpp -- the hook host's command line:
//   dravel-hook-host [--pass-through] [--timing FILE] [--ready FILE] KEYMAP.jsonc
// Pure; any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "dravel-next/host/hook_session.hpp"

namespace dravel_next::host {

struct HostOptions {
    HookMode mode = HookMode::engine;
    std::optional<std::filesystem::path> timing_file;
    std::optional<std::filesystem::path> ready_file;
    std::filesystem::path keymap;
};

inline constexpr std::string_view USAGE =
    "usage: dravel-hook-host [--pass-through] [--timing FILE] [--ready FILE] KEYMAP.jsonc";

// The arguments after the program name. The error text says what was wrong.
[[nodiscard]] std::expected<HostOptions, std::string> parse_host_options(
    std::span<const std::string_view> args);

}  // namespace dravel_next::host
