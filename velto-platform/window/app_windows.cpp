/*
 * Answers window requests from live system state, keeping nothing between calls. Activation by
 * program name builds the window list, returns early if the foreground program already has that
 * name, then searches the list and hands the chosen id to activate_window; activation by id goes
 * straight to that function. Names and titles are compared after to_lower, which folds one code
 * point at a time.
 */
#include "velto-platform/window/app_windows.hpp"

#include <fmt/format.h>

#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/utf8.hpp"
#include "velto-platform/application/app_description.hpp"
#include "velto-platform/application/app_display_name.hpp"
#include "velto-platform/window/foreground.hpp"
#include "velto-platform/window/window_title.hpp"

namespace velto_platform::window::app_windows {
namespace {

constexpr std::string_view LOG_TARGET = "velto_platform::window::windows";
constexpr std::string_view APP_LOG_TARGET = "velto_platform::application::windows";

// Lower case for the scripts program names are written in: ASCII, Latin-1, Latin Extended-A,
// Greek and Cyrillic. Other characters and ill-formed bytes stay as they are.
char32_t lower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 32;
    // U+00D7 is the multiplication sign and U+03A2 is unassigned, so both are left out of ranges
    // whose small letters sit 32 higher.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178) {
        // Pairs alternate capital, small, with the parity flipping at U+0139 and again at U+014A.
        const bool odd_capitals = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // U+0100 is even where capitals are even, so it becomes U+0101; U+0139 is odd where
        // capitals are odd and becomes U+013A. U+0101 fails the test and stays as it is.
        if ((c % 2 == 1) == odd_capitals) return c + 1;
        return c;
    }
    if (c == 0x178) return 0xFF;
    return c;
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto decoded = velto_lib::utils::utf8_decode(text, at);
        if (!decoded) {
            // Copying one byte and stepping by one keeps the loop moving past ill-formed input.
            out.push_back(text[at++]);
            continue;
        }
        velto_lib::utils::utf8_append(out, lower(decoded->code_point));
        at += decoded->length;
    }
    return out;
}

}  // namespace

std::expected<AppWindowInfo, velto_lib::Error> foreground_app_info(
    const velto_os::Desktop& desktop) {
    auto program = read_foreground(LOG_TARGET, APP_LOG_TARGET, desktop);
    if (!program) return std::unexpected(std::move(program.error()));
    return AppWindowInfo{program->id, std::move(program->title), std::move(program->name),
                         program->pid};
}

std::string window_title(std::uint64_t id, const velto_os::Desktop& desktop) {
    // The qualifier matters: an unqualified call would find this function itself and recurse
    // without end.
    return window::window_title(id, desktop);
}

std::vector<AppWindowInfo> list_app_windows(const velto_os::Desktop& desktop) {
    std::vector<AppWindowInfo> list;
    for (const std::uint64_t id : application_windows(desktop)) {
        AppWindowInfo info{id, window::window_title(id, desktop), "", 0};
        const std::uint32_t pid = desktop.windows.process_id(static_cast<velto_os::WindowId>(id));
        // Reading the main module's path needs the right to read the process's memory as well.
        if (auto process = desktop.processes.open(pid, velto_os::ProcessAccess::query_and_read)) {
            const auto image = desktop.processes.module_file_name(*process);
            const std::string path = image ? image->text : std::string();
            // When the path read fails, the pid is still recorded and an empty path is looked up;
            // a path that was read but is not valid Unicode leaves the name empty and the pid 0.
            if (!image || image->valid_unicode) {
                info.pid = pid;
                auto name = application::app_display_name::app_description_name(path, desktop);
                info.app_name =
                    name ? std::move(*name) : std::string(application::UNKNOWN_APP_NAME);
            }
        }
        list.push_back(std::move(info));
    }
    return list;
}

bool activate_window(std::uint64_t id, const velto_os::Desktop& desktop) {
    VLOG_DEBUG(LOG_TARGET, "activate_window 0");
    const auto handle = static_cast<velto_os::WindowId>(id);
    const bool minimized = desktop.windows.is_minimized(handle);
    if (desktop.windows.foreground_window() == handle && !minimized) return true;
    if (minimized) {
        VLOG_DEBUG(LOG_TARGET, "is_window_minimized");
        // Restoring is the whole action for a minimised window: set_foreground is not called, and
        // the result is what show reports.
        return desktop.windows.show(handle, velto_os::ShowCommand::restore);
    }
    VLOG_DEBUG(LOG_TARGET, "activate_window focus window (SetForegroundWindow)");
    return desktop.windows.set_foreground(handle);
}

std::expected<bool, velto_lib::Error> activate_window_by_id(std::uint64_t id,
                                                            const velto_os::Desktop& desktop) {
    if (activate_window(id, desktop)) return true;
    return std::unexpected(
        velto_lib::Error(fmt::format("Window {} not found or could not be activated", id)));
}

// The result can hold false as well as an error: a match that activate_window fails to bring
// forward yields false, where activate_window_by_id would return an error.
std::expected<bool, velto_lib::Error> activate_app_window(std::string_view name,
                                                          const velto_os::Desktop& desktop) {
    const std::vector<AppWindowInfo> list = list_app_windows(desktop);
    const std::string wanted = to_lower(name);
    // Only an equal name counts here. read_foreground falls back to the exe name where the list
    // uses UNKNOWN_APP_NAME, so a program without a description can match by exe name here but not
    // by name in the list.
    if (const auto front = foreground_app_info(desktop);
        front && to_lower(front->app_name) == wanted)
        return true;

    // Points into list, so list must stay unchanged until the id is used.
    const AppWindowInfo* hit = nullptr;
    const auto find = [&](auto matches) {
        for (const AppWindowInfo& info : list) {
            if (matches(info)) {
                hit = &info;
                return;
            }
        }
    };
    // Each pass covers the whole list, so for "code" an equal name "Code" further down beats "Code
    // Helper" above it. An empty name is contained in any string, so the second pass at the latest
    // finds a hit unless the list is empty.
    find([&](const AppWindowInfo& info) { return to_lower(info.app_name) == wanted; });
    if (hit == nullptr)
        find([&](const AppWindowInfo& info) {
            return to_lower(info.app_name).find(wanted) != std::string::npos;
        });
    if (hit == nullptr)
        find([&](const AppWindowInfo& info) {
            return to_lower(info.title).find(wanted) != std::string::npos;
        });
    if (hit == nullptr)
        return std::unexpected(
            velto_lib::Error(fmt::format("No window found matching '{}'", name)));
    return activate_window(hit->id, desktop);
}

}  // namespace velto_platform::window::app_windows
