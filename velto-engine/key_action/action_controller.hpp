// action_controller.hpp -- the engine's view of the one 2.x key scheme in force: the chosen scheme,
// its key-set map (cached by scheme hash), the scheme's part of the clipboard gate, the
// ActiveKeySchemeUpdated announcement after every refresh and ServiceReady "action_controller"
// after the first. Tasks only (on the executor it is given); every slot sits behind its own
// async lock, taken one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "velto-engine/app/app.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/settings/live_settings.hpp"
#include "velto-lib/async/mutex.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/async/rw_lock.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::key_action {

using event_emitter::KeySet2ActionMap;
using velto_lib::scheme::EffectiveScope;
using velto_lib::scheme::HotkeyScheme;

using SchemeSlot = velto_lib::async::RwLock<std::shared_ptr<const HotkeyScheme>>;
using KeySettingsSlot = velto_lib::async::RwLock<std::shared_ptr<const KeySet2ActionMap>>;

// Built maps by scheme hash (KEYSET_ACTION_MAP_CACHE) and the hash last built under each scheme
// name (SCHEME_HASH_BY_NAME). Lock order: maps, then hash_by_name, then the user settings.
struct KeySchemeCache {
    velto_lib::async::RwLock<std::map<std::uint64_t, std::shared_ptr<const KeySet2ActionMap>>> maps;
    velto_lib::async::Mutex<std::map<std::string, std::uint64_t, std::less<>>> hash_by_name;
};

// The process-wide cache.
[[nodiscard]] KeySchemeCache& keyset_action_map_cache();

struct ActionController {
    std::shared_ptr<settings::LiveSettings> user_settings;
    std::shared_ptr<velto_lib::async::RwLock<app::AppStatus>> app_status;
    std::shared_ptr<SchemeSlot> current_key_scheme = std::make_shared<SchemeSlot>();
    std::shared_ptr<KeySettingsSlot> current_key_settings = std::make_shared<KeySettingsSlot>();
    // The shell's runtime: where the controller's own tasks and cache updates run.
    velto_lib::async::Executor executor;
    // Where the announcements go (emitter_internal in the engine).
    event_emitter::EventEmitter* bus = &event_emitter::emitter_internal();
    KeySchemeCache* cache = &keyset_action_map_cache();
};

// The 64-bit fingerprint of a scheme: name_id, desc, version, scopes, the JSON text of its key
// settings and its type (extra modifier keys take no part). Stable within one run.
[[nodiscard]] std::uint64_t scheme_hash(const HotkeyScheme& scheme);

// The three trigger kinds, filled with the Hidden scheme's settings and then the scheme's, in
// list order (a later setting with an equal key replaces an earlier one). Tap and long-press
// key sets are filed without their trigger codes.
[[nodiscard]] KeySet2ActionMap build_key_set_action_map(const HotkeyScheme& scheme);

// The first active name whose scheme (built-in first, then custom) applies in `scope`.
[[nodiscard]] velto_lib::async::Task<std::shared_ptr<const HotkeyScheme>> find_scheme_for(
    const settings::LiveSettings& user_settings, const EffectiveScope& scope);

// One refresh for the application id (none: the Global scope only).
velto_lib::async::Task<void> refresh_key_scheme(std::optional<std::string> app_id,
                                                const ActionController& controller);

// A refresh for the current `active_app`. Awaited by the hotkey-settings save.
velto_lib::async::Task<void> refresh_current_key_scheme(const ActionController& controller);

// Starts refresh_current_key_scheme on the App's controller without waiting for it; stops the
// task when the App is not set.
void spawn_refresh_current_key_scheme();

// The controller's start: the first refresh, then the refresh queue, the active-app forwarder and
// the watcher of ActiveKeySchemeNamesUpdated, then the readiness announcement.
velto_lib::async::Task<void> run_action_controller(std::shared_ptr<ActionController> controller);

}  // namespace velto_engine::key_action
