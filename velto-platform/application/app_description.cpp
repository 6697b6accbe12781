/*
 * Finds a display name for a program in two independent ways. The description comes from the
 * file's version resource, read in steps that each need the one before: size, data block,
 * translations, then the string for a translation. exe_name_of works on the path text alone and
 * touches no file.
 */
#include "velto-platform/application/app_description.hpp"

#include <fmt/format.h>

#include "velto-lib/log/log.hpp"

namespace velto_platform::application {
namespace {

constexpr std::string_view LOG_TARGET = "dravel_next::structs::application";

}  // namespace

std::expected<std::string, velto_lib::Error> app_description_name_logged(
    std::string_view path, std::string_view log_target, const velto_os::Desktop& desktop) {
    velto_os::Processes& processes = desktop.processes;
    const auto size = processes.version_info_size(path);
    // This failure is returned without a log line, unlike the later ones, so the caller sees it
    // only in the error.
    if (!size)
        return std::unexpected(velto_lib::Error(
            fmt::format("GetFileVersionInfoSizeW fail code: {}", size.error().code)));
    const auto info = processes.version_info(path, *size);
    if (!info) {
        VLOG_ERROR(log_target, "Failed to get file version info, err -> {}", info.error().message);
        return std::unexpected(velto_lib::Error("Failed to get file version info"));
    }
    // A failed translation lookup is not returned as such; it falls through to the general error
    // at the end.
    if (const auto translations = processes.version_translations(*info)) {
        for (const velto_os::VersionTranslation& t : *translations) {
            VLOG_DEBUG(log_target, "language: {:04x}, charset: {:04x}", t.language, t.code_page);
            // The key needs four hex digits for each number: language 0x0409 with code page 0x04b0
            // gives "\StringFileInfo\040904b0\FileDescription".
            const std::string sub_block = fmt::format(
                "\\StringFileInfo\\{:04x}{:04x}\\FileDescription", t.language, t.code_page);
            auto description = processes.version_string(*info, sub_block);
            // A translation without a description is passed over; the first one that has it wins,
            // even if its text is empty.
            if (!description) continue;
            while (!description->empty() && description->back() == '\0') description->pop_back();
            VLOG_WARN(log_target, "app desc -> {}", *description);
            return std::move(*description);
        }
    }
    VLOG_ERROR(log_target, "Failed to get app description name");
    return std::unexpected(velto_lib::Error("Failed to get app description name"));
}

std::expected<std::string, velto_lib::Error> app_description_name(
    std::string_view path, const velto_os::Desktop& desktop) {
    return app_description_name_logged(path, LOG_TARGET, desktop);
}

std::optional<std::string> exe_name_of(std::string_view path) {
    const auto is_separator = [](char c) { return c == '\\' || c == '/'; };
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    // Trailing separators are already gone, so "C:\tools\app.exe\" still yields "app.exe" here.
    const std::size_t cut = path.find_last_of("\\/");
    std::string_view file = cut == std::string_view::npos ? path : path.substr(cut + 1);
    // A bare drive ("C:") or a dot component is no file name.
    if (cut == std::string_view::npos && file.size() == 2 && file[1] == ':') return std::nullopt;
    if (file.empty() || file == "." || file == "..") return std::nullopt;
    std::string name(file);
    // Each ".exe" found is cut out, not just one at the end, and letter case counts:
    // "tool.exe.bak" becomes "tool.bak" and "TOOL.EXE" stays. A file named just ".exe" gives an
    // empty name rather than none.
    for (std::size_t at = name.find(".exe"); at != std::string::npos; at = name.find(".exe", at))
        name.erase(at, 4);
    return name;
}

}  // namespace velto_platform::application
