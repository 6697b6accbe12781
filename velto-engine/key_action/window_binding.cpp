/*
 * Keeps the live slot table current from two sides: windows bound by a caller and key sets taken
 * from the active scheme. Both paths change the table under the same mutex and both reach a slot
 * through slot_entry, so whichever comes first creates it and the other fills in its part. Only
 * the bind path writes to the store; a scheme update changes memory alone.
 */
#include "velto-engine/key_action/window_binding.hpp"

#include <utility>
#include <variant>

#include "velto-lib/log/log.hpp"

namespace velto_engine::key_action {
namespace {

using velto_lib::scheme::HotkeyAction;
using velto_lib::scheme::HotkeySetting;

constexpr std::string_view WINDOW_BINDING_TARGET = "velto_engine::key_action::window_binding";

// The slot a setting names: its first parameter held as a non-negative integer. A float (2.0
// included), a negative number or a text names none.
std::optional<std::uint64_t> slot_of(const HotkeySetting& setting) {
    if (setting.params.empty()) return std::nullopt;
    const Json& first = setting.params.front();
    if (first.is_number_unsigned()) return first.get<std::uint64_t>();
    if (first.is_number_integer() && first.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(first.get<std::int64_t>());
    return std::nullopt;
}

// Finds or makes a slot. An existing entry is left untouched, so its window and key sets survive;
// a new one gets binding_id equal to its map key, because the number is also written inside the
// stored record.
BindingWindow& slot_entry(WindowBindingData& data, std::uint64_t id) {
    auto [entry, inserted] = data.id_to_binding_window.try_emplace(id);
    if (inserted) entry->second.binding_id = id;
    return entry->second;
}

}  // namespace

WindowBinding::WindowBinding(WindowBindingData initial, std::shared_ptr<db::SqlitePool> pool)
    : table_(std::move(initial)), pool_(std::move(pool)) {}

velto_lib::async::Task<void> WindowBinding::save_binding_data(Window window,
                                                              std::uint64_t binding_id) {
    VLOG_DEBUG(WINDOW_BINDING_TARGET, "WindowBinding::saveBindingData, binding_id -> {}",
               binding_id);
    auto table = co_await table_.lock();
    // The guard lives to the end of the coroutine, so no scheme update or second bind can slip in
    // between this assignment and the write below.
    slot_entry(*table, binding_id).window = std::move(window);
    if (pool_) {
        save_window_binding_data(*pool_, *table);
    } else {
        save_window_binding_data(*table);
    }
}

void apply_active_key_scheme(WindowBindingData& data, const event_emitter::KeySet2ActionMap* map) {
    if (!map) {
        for (auto& [id, slot] : data.id_to_binding_window) {
            slot.toggle_keyset.reset();
            slot.binding_keyset.reset();
        }
        return;
    }
    // A BindWindow setting with first parameter 3 sets only slot 3's binding_keyset. If another
    // BindWindow setting also names 3, the one visited last wins.
    for (const auto& [kind, settings] : *map) {
        for (const auto& [key_set, setting] : settings) {
            const bool activates = setting.action == HotkeyAction::ActivateWindow;
            if (!activates && setting.action != HotkeyAction::BindWindow) continue;
            const auto id = slot_of(setting);
            if (!id) continue;
            BindingWindow& slot = slot_entry(data, *id);
            (activates ? slot.toggle_keyset : slot.binding_keyset) = key_set;
        }
    }
}

velto_lib::async::Task<void> WindowBinding::handle_events(event_emitter::EventStream stream) {
    VLOG_DEBUG(WINDOW_BINDING_TARGET,
               "WindowBinding::handle_events, start watching -> "
               "AppStatusChanged:ActiveKeySchemeUpdated");
    for (;;) {
        auto received = co_await stream.recv();
        if (!received) {
            if (received.error().kind == velto_lib::async::RecvError::Kind::closed) co_return;
            continue;  // lagged: the next update brings the key sets up to date
        }
        const auto* update = std::get_if<event_emitter::ActiveKeySchemeUpdated>(&*received);
        if (!update) continue;
        VLOG_DEBUG(WINDOW_BINDING_TARGET,
                   "WindowBinding::handle_events, AppStatusChanged:ActiveKeySchemeUpdated");
        // Taken anew for each update and released at the end of the pass, so a bind can get in
        // while the loop waits for events. `update` points into `received`, which stays alive
        // across this wait.
        auto table = co_await table_.lock();
        apply_active_key_scheme(*table, update->map.get());
    }
}

}  // namespace velto_engine::key_action
