/*
 * Turns system notifications into shared state that other parts of the program pick up.
 * run_windows_events_observer opens the window, starts the layout timer and blocks in the message
 * loop; events arrive through on_system_event, which picks a handler by kind and catches what the
 * handlers throw. A foreground change goes from window to process to image path to file name, and
 * ends in the engine's pending-application slot and a JSON snapshot. Lock, unlock and resume raise
 * flags that the keyboard hook code consumes later, since the hook and its engine are not touched
 * from here.
 */
#include "dravel-next/observer/windows_event_observer.hpp"

#include <exception>
#include <memory>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "velto-engine/foreground/foreground_app_snapshot.hpp"
#include "velto-engine/input_engine/foreground_app_slot.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/key/oem_key_map.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/ascii_case.hpp"

namespace dravel_next::services {
namespace {

constexpr const char* WINDOWS_EVENT_OBSERVER_TARGET =
    "dravel_next::services::windows_event_observer";

// The countdown is zeroed before the flag goes up. KeyboardHookHost::reinstall_check looks at the
// flag and then at the countdown, so in the other order it could still wait out ticks left from an
// earlier failed attempt.
void request_reinstall() {
    hook_reinstall_countdown.store(0);
    hook_reinstall_requested.store(true);
}

// Screen lock, unlock and resume: keys may have gone up while we did not see them.
void request_session_reset() {
    // The shared modifier bits are cleared at once, while the hook host's held keys and engine
    // state wait for the flag: KeyboardHookHost::take_session_reset picks it up at the next key
    // event it handles.
    reset_modifier_state();
    session_reset_requested.store(true);
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The last component of a Windows path; empty when the path ends in none (a root, a drive, "..").
std::string_view file_name_of(std::string_view path) {
    while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
    // Trailing separators are gone by now, so "C:\Tools\" is down to "C:\Tools" and the walk back
    // stops after the inner backslash, giving "Tools".
    std::size_t start = path.size();
    while (start > 0 && !is_separator(path[start - 1])) --start;
    const std::string_view last = path.substr(start);
    // "C:\" has been cut to "C:", which has no separator left and ends in a colon, so it counts as
    // a drive and gives an empty name.
    if (last == "." || last == ".." || (start == 0 && !last.empty() && last.back() == ':'))
        return {};
    return last;
}

// The suffix match is case-sensitive: "notepad.exe" gives "notepad", while "NOTEPAD.EXE" comes
// back whole.
std::string without_exe(std::string_view file) {
    constexpr std::string_view EXE = ".exe";
    if (file.ends_with(EXE)) file.remove_suffix(EXE.size());
    return std::string(file);
}

}  // namespace

std::string_view name(SystemTheme theme) {
    switch (theme) {
        case SystemTheme::light:
            return "Light";
        case SystemTheme::dark:
            return "Dark";
    }
    // Reached only by a value outside the enum, which a cast can produce.
    return "?";
}

// Compares a whole file name and not a path, so callers pass the last component, as
// foreground_change does with file_name_of.
bool is_own_executable(std::string_view file_name) {
    static constexpr std::string_view OWN[] = {"dravel.exe", "dravelui.exe", "dravel-next.exe"};
    for (std::string_view own : OWN)
        if (velto_lib::utils::equals_ignore_ascii_case(file_name, own)) return true;
    return false;
}

void WindowsEventObserver::on_system_event(const velto_os::SystemEvent& event) noexcept {
    using velto_os::SystemEventKind;
    // The foreground hook is no window message: only those are logged one by one.
    if (event.kind != SystemEventKind::foreground_changed) {
        VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET,
                   "windows_events_process: (hwnd, msg, wparam, lparam) -> {}",
                   fmt::format("({:#x}, {}, {}, {})", event.window, event.message, event.wparam,
                               event.lparam));
    }
    try {
        switch (event.kind) {
            case SystemEventKind::foreground_changed:
                foreground_change(event.window);
                break;
            case SystemEventKind::theme_changed:
                theme_change();
                break;
            case SystemEventKind::clipboard_changed:
                clipboard_change();
                break;
            case SystemEventKind::power:
                // Windows can send both resume codes for one wake-up. Handling the second just
                // raises the same flags again.
                if (event.wparam == velto_os::POWER_RESUME_SUSPEND ||
                    event.wparam == velto_os::POWER_RESUME_AUTOMATIC) {
                    VLOG_INFO(WINDOWS_EVENT_OBSERVER_TARGET,
                              "[power] resume ({}) — reinstalling keyboard hook", event.wparam);
                    request_session_reset();
                    request_reinstall();
                }
                break;
            case SystemEventKind::session:
                // A lock asks for the key reset alone; the reinstall request waits for the unlock.
                if (event.wparam == velto_os::SESSION_LOCK) {
                    VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET, "screen locked");
                    request_session_reset();
                } else if (event.wparam == velto_os::SESSION_UNLOCK) {
                    VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET, "screen unlocked");
                    request_session_reset();
                    request_reinstall();
                    // The window in front is read directly, in case it changed without an event
                    // during the lock. Zero means that no window has the foreground at this
                    // moment.
                    if (auto fg = windows_.foreground_window(); fg != 0) foreground_change(fg);
                } else {
                    VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET, "unhandled session changed event");
                }
                break;
            case SystemEventKind::other:
                break;
        }
    } catch (const std::exception& e) {
        // A notification that could not be handled leaves the slots as they were; the window
        // procedure must not unwind into the system.
        VLOG_ERROR(WINDOWS_EVENT_OBSERVER_TARGET, "system event {} not handled: {}",
                   velto_os::name(event.kind), e.what());
    } catch (...) {
        VLOG_ERROR(WINDOWS_EVENT_OBSERVER_TARGET, "system event {} not handled",
                   velto_os::name(event.kind));
    }
}

void WindowsEventObserver::theme_change() {
    VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET, "WM_THEMECHANGED 123123123");
    if (!links_.system_theme) return;
    const auto theme = links_.system_theme();
    // On failure the tray keeps the icon it has, as update_tray_icon is not called.
    if (!theme) {
        VLOG_ERROR(WINDOWS_EVENT_OBSERVER_TARGET, "get_current_theme error: {}", theme.error());
        return;
    }
    VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET, "theme: {}", name(*theme));
    if (links_.update_tray_icon) links_.update_tray_icon(*theme);
}

// The reader runs inside its own try block, so a throwing reader is logged at debug level here and
// does not reach the error log of on_system_event. A missing reader, an exception and an error
// result all return before the send, so listeners get nothing for that change.
void WindowsEventObserver::clipboard_change() noexcept {
    VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET, "Clipboard content changed");
    if (!links_.read_clipboard) return;
    // Declared outside the try so that it survives into the checks below; until the reader returns
    // it holds a default-constructed snapshot.
    std::expected<ClipboardSnapshot, std::string> snapshot;
    try {
        snapshot = links_.read_clipboard();
    } catch (const std::exception& e) {
        VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET,
                   "Clipboard processing panicked (continuing normal operation): {}", e.what());
        return;
    } catch (...) {
        VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET,
                   "Clipboard processing panicked (continuing normal operation): {}", "unknown");
        return;
    }
    if (!snapshot) {
        VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET,
                   "Clipboard data processing failed (non-critical, skipping update): {}",
                   snapshot.error());
        return;
    }
    // The contents are moved into one shared const object, so handing the snapshot on copies a
    // pointer and not the clipboard data.
    VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET, "windows_events_process 1");
    // Nobody listening yet: the snapshot is simply dropped.
    (void)clipboard_snapshot_channel().send(
        std::make_shared<const ClipboardSnapshot>(std::move(*snapshot)));
}

// The three failure returns leave both the pending application and the snapshot as they were, so a
// process that cannot be queried does not blank out the last known one.
void WindowsEventObserver::foreground_change(velto_os::WindowId window) {
    const std::uint32_t pid = windows_.process_id(window);
    if (pid == 0) return;
    // Limited query access is enough to read the image path, and Windows grants it for many
    // processes that refuse wider rights, such as elevated ones.
    auto process = processes_.open(pid, velto_os::ProcessAccess::query_limited);
    if (!process) {
        VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET,
                   "foreground_change: OpenProcess failed for pid {}", pid);
        return;
    }
    // The handle is closed before the result is looked at, so the failure path does not leak it.
    auto image = processes_.full_image_name(*process);
    (void)processes_.close(std::move(*process));
    if (!image) {
        VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET,
                   "foreground_change: QueryFullProcessImageNameW failed for pid {}", pid);
        return;
    }
    // A path that is not valid Unicode gives an empty file name. The pending application then
    // stays as it was, but the snapshot below is still written, with empty appName and bundleId.
    const std::string file =
        image->valid_unicode ? std::string(file_name_of(image->text)) : std::string();
    if (!file.empty()) {
        VLOG_DEBUG(WINDOWS_EVENT_OBSERVER_TARGET, "foreground app: {}", file);
        velto_engine::input_engine::pending_foreground_app().put(file);
        // Per-application layers see our own windows, the app-info answer does not.
        if (is_own_executable(file)) return;
    }

    velto_lib::json::Json info = velto_lib::json::Json::object();
    // For "C:\Windows\notepad.exe" this gives appName "notepad", bundleId "notepad.exe" and the
    // full path as appPath.
    info["appName"] = without_exe(file);
    info["bundleId"] = file;
    info["appPath"] = image->text;
    info["windowTitle"] = windows_.title(window);
    if (const auto rect = windows_.rect(window)) {
        info["position"] = fmt::format("({}, {})", rect->left, rect->top);
        // A window from left 100, top 50 to right 900, bottom 650 is written as "(100, 50)" and
        // "800 x 600".
        info["size"] = fmt::format("{} x {}", rect->right - rect->left, rect->bottom - rect->top);
    } else {
        // Both keys stay in the object as empty strings, so readers find the same set of fields
        // either way.
        info["position"] = "";
        info["size"] = "";
    }
    velto_engine::foreground::foreground_app_snapshot().store(info.dump());
}

// The struct holds references, so the backends must outlive the observer thread's use of them.
ObserverPlatform observer_platform() {
    return ObserverPlatform{velto_os::observer_window(), velto_os::message_loop(),
                            velto_os::windows(), velto_os::processes(),
                            velto_os::keyboard_layout()};
}

void run_windows_events_observer(ObserverPlatform platform, ObserverLinks links) {
    // Created before the window is opened, because the window delivers its events to this object;
    // it must still exist when the window is closed below.
    WindowsEventObserver observer(platform.windows, platform.processes, std::move(links));
    if (auto opened = platform.window.open(observer); !opened) {
        VLOG_ERROR(WINDOWS_EVENT_OBSERVER_TARGET, "observer window not created: {}",
                   opened.error().message);
        return;
    }
    const auto layout_timer = platform.loop.start_timer(LAYOUT_CHECK_PERIOD);
    // A missing timer does not end the thread: foreground, session and clipboard events still
    // arrive through the window.
    if (!layout_timer) {
        VLOG_WARN(WINDOWS_EVENT_OBSERVER_TARGET,
                  "layout check timer not started: {}; layout changes are not seen",
                  layout_timer.error().message);
    }
    // Blocks until the loop ends. The id check keeps ticks of another timer from refreshing the
    // key map, and the layout is read afresh at each tick, so a switch shows up within about 250
    // ms.
    platform.loop.run([&](velto_os::TimerId id) {
        if (layout_timer && id == *layout_timer) {
            (void)velto_lib::key::refresh_oem_key_map(platform.layout,
                                                      platform.layout.foreground_layout());
        }
    });
    // Cleanup runs in reverse of the set-up: the timer first, if there is one, then the window.
    if (layout_timer) (void)platform.loop.stop_timer(*layout_timer);
    platform.window.close();
}

// With empty links, theme and clipboard changes are just logged; foreground, power and session
// events keep their full effect.
void run_windows_events_observer() {
    run_windows_events_observer(observer_platform(), ObserverLinks{});
}

}  // namespace dravel_next::services
