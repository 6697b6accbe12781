// hook_sim_support.hpp -- a simulated desktop wired into the keyboard path, with the batches of
// synthetic input recorded as they were sent.
#pragma once

#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "dravel-next/keyboard/engine_keyboard.hpp"
#include "dravel-next/keyboard/hook_platform.hpp"
#include "velto-platform/os/sim/sim_desktop.hpp"
#include "velto-platform/os/sim/sim_keyboard_layout.hpp"

namespace velto_os {
// "down 0x41": failures list strokes readably.
inline void PrintTo(const KeyStroke& k, std::ostream* os) {
    *os << (k.key_up ? "up 0x" : "down 0x") << std::hex << k.vk << std::dec;
}
}  // namespace velto_os

namespace dravel_next::testing {

// Records every batch, then hands it to the desktop.
class RecordingInjector final : public velto_os::InputInjector {
  public:
    explicit RecordingInjector(velto_os::InputInjector& next) : next_(next) {}
    std::uint32_t send_keys(std::span<const velto_os::KeyStroke> keys,
                            std::uintptr_t marker) override {
        batches.emplace_back(keys.begin(), keys.end());
        markers.push_back(marker);
        return next_.send_keys(keys, marker);
    }
    std::uint32_t send_empty_mouse_input() override { return next_.send_empty_mouse_input(); }

    std::vector<std::vector<velto_os::KeyStroke>> batches;
    std::vector<std::uintptr_t> markers;

  private:
    velto_os::InputInjector& next_;
};

// Clears the process-wide state the keyboard path keeps between tests.
void reset_keyboard_globals();
// Leaves the keymap in the engine's initial slot; the next key event builds the engine from it.
void put_initial_keymap_json(std::string_view keymap_json);

struct HookSim {
    HookSim();
    ~HookSim();
    // Loads the keymap into the initial slot; the next key event builds the engine.
    void load(std::string_view keymap_json);
    // Serves queued input and delivers due timer ticks to the host.
    void pump();
    // The key events that reached the system, as (vk, up) pairs.
    [[nodiscard]] std::vector<velto_os::KeyStroke> system_strokes() const;

    velto_os::sim::SimDesktop desk;
    velto_os::sim::SimKeyboardLayout layout;
    RecordingInjector injector{desk.input_injector()};
    services::ScopedHookPlatform platform{services::HookPlatform{
        desk.keyboard_hook(), desk.message_loop(), injector, desk.clock(), layout}};
    services::KeyboardHookHost host;
    velto_os::TimerId timer = 0;
};

}  // namespace dravel_next::testing

#include "velto-lib/log/capture_logs.hpp"

namespace dravel_next::testing {

[[nodiscard]] inline int count_lines(const velto_lib::log::CaptureLogs& logs,
                                     std::string_view message) {
    int n = 0;
    for (const auto& m : logs.messages()) n += m == message ? 1 : 0;
    return n;
}

}  // namespace dravel_next::testing
