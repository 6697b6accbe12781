#include "velto/vl_host/windows.hpp"

#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/log/log.hpp"

namespace velto::vl_host {

namespace {
constexpr std::string_view WINDOWS_TARGET = "velto::vl_host::built_in_window";

// Main thread. None when the host refused the window (logged here).
std::optional<std::string> create_window(WindowHost& host, const WindowSpec& spec,
                                         const std::string& script) {
    VLOG_DEBUG(WINDOWS_TARGET, "create_window -> {}", describe(spec));
    auto made =
        host.create_window(spec, script, [] { VLOG_DEBUG(WINDOWS_TARGET, "window destroyed"); });
    if (!made) {
        VLOG_ERROR(WINDOWS_TARGET, "failed to build window {} -> {}", spec.label, made.error());
        return std::nullopt;
    }
    VLOG_DEBUG(WINDOWS_TARGET, "win -> {}", spec.label);
    return spec.label;
}
}  // namespace

BuiltInWindows::BuiltInWindows(WindowHost& host, std::string locale)
    : host_(host), locale_(std::move(locale)) {}

std::optional<std::string> BuiltInWindows::get_window(BuiltInWindow window) const {
    return get_window(name(window));
}

std::optional<std::string> BuiltInWindows::get_window(std::string_view label) const {
    if (!host_.has_window(label)) return std::nullopt;
    return std::string(label);
}

velto_lib::async::Task<std::expected<std::string, velto_lib::Error>>
BuiltInWindows::show_or_create_window(BuiltInWindow window) {
    if (!built_in_window_row(window).flags.has(WindowFlag::made_unasked))
        asked_for_any_.store(true);
    if (auto open = get_window(window)) co_return *open;
    const WindowSpec spec = window_config(window, modal_window_counter_);
    std::string script = start_script(window, locale_);
    auto [sender, receiver] = velto_lib::async::oneshot<std::string>();
    // A loop that has ended drops the work and its sender, which closes the channel.
    auto slot = std::make_shared<std::optional<velto_lib::async::OneshotSender<std::string>>>(
        std::move(sender));
    (void)host_.post([this, spec, script = std::move(script), slot = std::move(slot)] {
        // Windows are made here one at a time: one that another task made meanwhile (a toast's
        // and the program's own making of the Toast window) is the one asked for.
        if (host_.has_window(spec.label)) {
            (void)(*slot)->send(spec.label);
        } else if (auto label = create_window(host_, spec, script)) {
            (void)(*slot)->send(std::move(*label));
        }
        slot->reset();  // wakes the receiver with `closed` when nothing was sent
    });
    auto got = co_await receiver.recv();
    if (!got) co_return std::unexpected(velto_lib::Error("receive window failed"));
    co_return std::move(*got);
}

}  // namespace velto::vl_host
