/*
 * Times each key event by standing between the hook and the real handler, then prints the records
 * as text. The handler's verdict is returned unchanged.
 */
#include "dravel-next/host/hook_timing.hpp"

#include <chrono>

#include "dravel-next/keyboard/modifier_masks.hpp"

namespace dravel_next::host {

TimingRecorder::TimingRecorder(std::size_t capacity) : events_(capacity) {}

void write_timings(std::ostream& out, std::span<const TimedKeyEvent> events) {
    for (const TimedKeyEvent& e : events) {
        out << e.nanoseconds << ' ' << e.entered << ' ' << e.vk << ' ' << velto_os::name(e.message)
            << ' ' << velto_os::name(e.verdict);
        if (e.own_input) out << " own";
        out << '\n';
    }
}

std::expected<velto_os::HookHandle, velto_os::HookInstallError> TimingKeyboardHook::install(
    velto_os::KeyEventHandler& handler) {
    // Set before installing, since events can arrive as soon as the hook is in place.
    timed_.target = &handler;
    return inner_.install(timed_);
}

velto_os::HookVerdict TimingKeyboardHook::TimedHandler::on_key_event(
    const velto_os::KeyEvent& event) noexcept {
    const auto start = clock_.now();
    const velto_os::HookVerdict verdict = target->on_key_event(event);
    const auto took = clock_.now() - start;
    const auto ns = [](auto d) {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
    };
    // Both clock readings precede the recording, so its cost is not counted. Entering at 5000 ns
    // and leaving at 13400 ns records 8400 with entry 5000.
    recorder_.record({ns(took), ns(start.time_since_epoch()), event.vk, event.message, verdict,
                      event.extra_info == services::OWN_INPUT_MARKER});
    return verdict;
}

}  // namespace dravel_next::host
