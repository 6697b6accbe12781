/*
 * Resets the process-wide keyboard state and drives a simulated desktop, so that a test starts
 * with no lock, request or keymap left over. Building a HookSim clears the globals, installs the
 * hook and starts a timer; the test then loads a keymap, types on the desktop, pumps, and reads
 * back the strokes that reached the system. Destruction uninstalls the hook first and clears the
 * globals after it.
 */
#include "hook_sim_support.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "dravel-next/keyboard/modifier_masks.hpp"
#include "velto-engine/config/layer_builder.hpp"
#include "velto-engine/input_engine/keymap_slot.hpp"
#include "velto-lib/layer_schema/config_reader.hpp"

namespace dravel_next::testing {

void reset_keyboard_globals() {
    using namespace services;
    reset_modifier_state();
    session_reset_requested.store(false);
    hook_reinstall_requested.store(false);
    hook_reinstall_countdown.store(0);
    keyboard_hook_handle.store(0);
    while (keyboard_lock.held()) keyboard_lock.release();
    keyboard_lock.modifiers_stored.store(false);
    keyboard_lock.lock_time_ms.store(0);
    (void)velto_engine::input_engine::take_initial_keymap();
    (void)velto_engine::input_engine::take_reloaded_keymap();
}

HookSim::HookSim() {
    reset_keyboard_globals();
    EXPECT_TRUE(host.install());
    auto t = desk.message_loop().start_timer(std::chrono::milliseconds(10));
    EXPECT_TRUE(t.has_value());
    if (t) timer = *t;
}

HookSim::~HookSim() {
    host.uninstall();
    reset_keyboard_globals();
}

void put_initial_keymap_json(std::string_view keymap_json) {
    // The model reader, not the file loader: the loader refuses tap_hold bindings for now.
    auto config = velto_lib::layer_schema::read_config(velto_lib::json::Json::parse(keymap_json));
    // A fatal assertion returns from this helper only, so the calling test runs on without a
    // keymap.
    ASSERT_TRUE(config.has_value()) << config.error().message;
    // The layers are built while the config is still owned here; the next step moves it into the
    // slot.
    velto_engine::config::build_layers(*config);
    velto_engine::input_engine::put_initial_keymap(std::move(*config));
}

void HookSim::load(std::string_view keymap_json) {
    put_initial_keymap_json(keymap_json);
}

void HookSim::pump() {
    desk.pump([this](velto_os::TimerId id) {
        if (id == timer) host.tick();
    });
}

std::vector<velto_os::KeyStroke> HookSim::system_strokes() const {
    std::vector<velto_os::KeyStroke> out;
    for (const auto& e : desk.system_keys()) {
        // Keys typed with Alt held arrive as sys messages, so both kinds of release count as up
        // and anything else as a press.
        const bool up = e.message == velto_os::KeyMessage::key_up ||
                        e.message == velto_os::KeyMessage::sys_key_up;
        out.push_back({static_cast<std::uint16_t>(e.vk), up});
    }
    return out;
}

}  // namespace dravel_next::testing
