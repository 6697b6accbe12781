// live_settings.hpp -- the live UserSettings: one value behind the fair async read-write lock,
// shared by App, SettingsStore and the action controller. Created by the engine start, never
// read again from the store. Tasks only.
//
// The discipline: a reader takes `co_await live.read()` for as long as it copies what it needs.
// A writer takes the write lock, changes its section, saves what it changed, and releases the
// lock only after the save has ended (change_section, replace_settings), so changes are stored
// in the order they were made and a reader sees a change only once it is stored.
#pragma once

#include <expected>
#include <memory>
#include <type_traits>
#include <utility>

#include "velto-engine/settings/sequence_trace_flag.hpp"
#include "velto-engine/settings/user_settings.hpp"
#include "velto-engine/settings/user_settings_store.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/async/rw_lock.hpp"

namespace velto_engine::settings {

using LiveSettings = velto_lib::async::RwLock<UserSettings>;

[[nodiscard]] inline std::shared_ptr<LiveSettings> make_live_settings(UserSettings settings) {
    return std::make_shared<LiveSettings>(std::move(settings));
}

template <class Section>
[[nodiscard]] Section& section_of(UserSettings& settings) {
    Section* found = nullptr;
    for_each_section(settings, [&]<class S>(S& section) {
        if constexpr (std::is_same_v<S, Section>) found = &section;
    });
    return *found;
}

// Runs `change` (bool(Section&): whether it changed anything) under the write lock and saves
// the section when it did, before the lock is released. Gives what `change` gave.
template <class Section, class Change>
velto_lib::async::Task<bool> change_section(LiveSettings& live, Change change,
                                            UserSettingsStore& store) {
    auto guard = co_await live.write();
    Section& section = section_of<Section>(*guard);
    const bool changed = change(section);
    if (changed) store.save(section);
    co_return changed;
}

template <class Section, class Change>
velto_lib::async::Task<bool> change_section(LiveSettings& live, Change change) {
    return change_section<Section>(live, std::move(change), user_settings_store());
}

// Replaces the whole record (a settings record stored without side effects), mirrors its
// heads-up display flag, and saves all eight sections under the write lock. Gives the first
// failed save; the live record keeps the new settings either way.
inline velto_lib::async::Task<std::expected<void, Error>> replace_settings(
    LiveSettings& live, UserSettings settings, UserSettingsStore& store) {
    auto guard = co_await live.write();
    *guard = std::move(settings);
    SEQUENCE_TRACE_SHOW_MENU.store(guard->hud.sequence_trace_show_menu, std::memory_order_relaxed);
    co_return store.save_user_settings(*guard);
}

inline velto_lib::async::Task<std::expected<void, Error>> replace_settings(LiveSettings& live,
                                                                           UserSettings settings) {
    return replace_settings(live, std::move(settings), user_settings_store());
}

}  // namespace velto_engine::settings
