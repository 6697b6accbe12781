/*
 * Reads the arguments in one pass, in any order, and stops at the first error. Exactly one
 * argument that is neither an option nor an option's file must remain as the keymap.
 */
#include "dravel-next/host/host_options.hpp"

#include <fmt/format.h>

namespace dravel_next::host {

std::expected<HostOptions, std::string> parse_host_options(std::span<const std::string_view> args) {
    HostOptions options;
    bool have_keymap = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--pass-through") {
            options.mode = HookMode::pass_through;
        } else if (arg == "--timing" || arg == "--ready") {
            if (i + 1 == args.size()) return std::unexpected(fmt::format("{} needs a file", arg));
            // Advancing the index here keeps the loop from taking the file name for the keymap.
            // When an option is repeated, its last file wins.
            std::filesystem::path file(args[++i]);
            (arg == "--timing" ? options.timing_file : options.ready_file) = std::move(file);
        } else if (arg.starts_with("--")) {
            return std::unexpected(fmt::format("unknown option {}", arg));
        } else if (have_keymap) {
            return std::unexpected(fmt::format("a second keymap file: {}", arg));
        } else {
            options.keymap = std::filesystem::path(arg);
            have_keymap = true;
        }
    }
    if (!have_keymap) return std::unexpected(std::string("no keymap file"));
    return options;
}

}  // namespace dravel_next::host
