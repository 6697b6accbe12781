/*
 * Chooses the key scheme for the active application and publishes the key map built from it.
 * `run_action_controller` refreshes once, then starts tasks that turn app changes and scheme-name
 * updates into queued app ids, which one consumer hands to `refresh_key_scheme` in order. A
 * refresh stores the scheme, finds or builds its map, stores that and then emits an event. Built
 * maps are shared through a cache keyed by a hash of the scheme's content, so an edited scheme
 * gets a new map.
 */
#include "velto-engine/key_action/action_controller.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "velto-engine/clipboard_monitor/clipboard_gate.hpp"
#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/unbounded_channel.hpp"
#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/scheme/built_in_key_scheme.hpp"

namespace velto_engine::key_action {
namespace {

namespace async = velto_lib::async;
namespace scheme = velto_lib::scheme;
using event_emitter::EventKind;
using velto_lib::key::TriggerKind;
using velto_lib::scheme::HotkeyAction;

constexpr std::string_view TARGET = "velto_engine::key_action::action_controller";

using AppId = std::optional<std::string>;
using RefreshSender = async::UnboundedSender<AppId>;

// FNV-1a over length-prefixed fields, so that ("ab", "c") and ("a", "bc") differ.
class Fingerprint {
  public:
    void add(std::string_view text) {
        add_number(text.size());
        for (unsigned char c : text) byte(c);
    }
    // Feeds eight bytes, lowest first, whatever the value, so the result does not depend on the
    // machine's byte order.
    void add_number(std::uint64_t n) {
        for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(n >> (8 * i)));
    }
    [[nodiscard]] std::uint64_t value() const { return hash_; }

  private:
    // The xor comes before the multiplication, as FNV-1a requires; the unsigned product wraps
    // modulo 2^64 by design.
    void byte(unsigned char c) {
        hash_ ^= c;
        hash_ *= 0x100000001b3ULL;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Decides whether a scheme switches clipboard monitoring on; an action not listed here does not
// switch it on by itself.
bool needs_clipboard(HotkeyAction action) {
    return action == HotkeyAction::Hotstring || action == HotkeyAction::ExtraClipboardCut ||
           action == HotkeyAction::ExtraClipboardCopy ||
           action == HotkeyAction::ExtraClipboardPaste ||
           action == HotkeyAction::ExtraClipboardPastePlainText;
}

// Files each setting under its trigger kind. Since the kind is then the outer key, trigger marks
// are stripped from tap and long-press key sets, and lookups there must use the stripped form. A
// later setting with the same kind and key set replaces the earlier one.
void insert_settings(KeySet2ActionMap& map, const HotkeyScheme& from) {
    for (const auto& setting : from.key_settings) {
        const TriggerKind kind = velto_lib::key::key_set_trigger(setting.key_set);
        auto key = kind == TriggerKind::KeyDown
                       ? setting.key_set
                       : velto_lib::key::key_set_without_triggers(setting.key_set);
        map[kind].insert_or_assign(std::move(key), setting);
    }
}

// Returns a copy, so the status lock is released before the caller goes on. An empty result is a
// valid answer and leads to the global scheme.
async::Task<AppId> active_app(const ActionController& controller) {
    auto status = co_await controller.app_status->read();
    co_return status->active_app.get();
}

void send_refresh(const RefreshSender& queue, AppId app) {
    if (!queue.send(std::move(app))) velto_lib::fatal("the key-scheme refresh queue is closed");
}

// Stores a new map and prunes the cache. Shared pointers are taken by value because this runs as
// its own task after the refresh has moved on; `cache` is a plain pointer and must outlive the
// task.
async::Task<void> update_keyset_action_map_cache(
    std::shared_ptr<const HotkeyScheme> chosen, std::shared_ptr<const KeySet2ActionMap> map,
    std::shared_ptr<settings::LiveSettings> user_settings, std::uint64_t hash,
    KeySchemeCache* cache) {
    // Locks are taken in the order maps, names, settings and the first two are held to the end, so
    // other code needing several of them must keep this order to avoid a deadlock.
    auto maps = co_await cache->maps.write();
    (*maps)[hash] = std::move(map);
    auto names = co_await cache->hash_by_name.lock();
    // The same name with another hash means the scheme was edited, so its former map goes.
    // Example: with A at 1 and B at 2, storing A at 3 drops map 1; if B is no longer active, the
    // steps below drop its name and then map 2.
    if (auto old = names->find(chosen->name_id); old != names->end() && old->second != hash)
        maps->erase(old->second);
    (*names)[chosen->name_id] = hash;
    {
        auto settings = co_await user_settings->read();
        const auto& active = settings->hotkey.active_key_scheme_names;
        std::erase_if(*names, [&](const auto& entry) {
            return std::find(active.begin(), active.end(), entry.first) == active.end();
        });
    }
    // Runs after the names are pruned, since a map lives only as long as a name refers to its
    // hash. Holders of the shared pointer keep an erased map alive.
    std::erase_if(*maps, [&](const auto& entry) {
        return std::none_of(names->begin(), names->end(),
                            [&](const auto& n) { return n.second == entry.first; });
    });
}

async::Task<void> announce_action_controller_ready(async::OneshotReceiver<std::monostate> ready,
                                                   event_emitter::EventEmitter* bus) {
    (void)co_await ready.recv();  // sent or dropped: either ends the wait
    event_emitter::emit(
        *bus, {event_emitter::ServiceReady{"action_controller"}, EventKind::AppStatusChanged});
    VLOG_DEBUG(TARGET, "action_controller is ready");
}

async::Task<void> run_refresh_queue(async::UnboundedReceiver<AppId> queue,
                                    std::shared_ptr<ActionController> controller) {
    // The outer optional is empty once the queue is closed; the inner one, the app id, may be
    // empty and still asks for a refresh. Awaiting each refresh before the next receive keeps
    // queued ones from overlapping.
    while (auto app = co_await queue.recv())
        co_await refresh_key_scheme(std::move(*app), *controller);
}

async::Task<void> forward_active_app_changes(async::BroadcastReceiver<AppId> changes,
                                             RefreshSender queue) {
    for (;;) {
        auto next = co_await changes.recv();
        if (next) {
            // Errors other than closed fall through to the next receive, so a missed value does
            // not end the forwarding.
            send_refresh(queue, std::move(*next));
        } else if (next.error().kind == async::RecvError::Kind::closed) {
            co_return;
        }
    }
}

async::Task<void> watch_to_refresh_current_key_scheme(std::shared_ptr<ActionController> controller,
                                                      RefreshSender queue) {
    auto stream = event_emitter::take_receiver(*controller->bus, EventKind::AppStatusChanged);
    VLOG_DEBUG(TARGET, "watch_to_refresh_current_key_scheme, AppStatusChanged START");
    for (;;) {
        auto received = co_await stream.recv();
        if (!received) {
            if (received.error().kind == async::RecvError::Kind::closed) co_return;
            continue;
        }
        const auto* names = std::get_if<event_emitter::ActiveKeySchemeNamesUpdated>(&*received);
        // This filter also prevents a loop: `refresh_key_scheme` emits on this same event kind,
        // and reacting to its event would queue refreshes forever.
        if (!names) continue;
        VLOG_DEBUG(TARGET, "ActiveKeySchemeNamesUpdated, scheme_name -> {}", names->names);
        // The event is only a trigger. Its names go to the log, while the refresh reads the active
        // names from the settings.
        send_refresh(queue, co_await active_app(*controller));
    }
}

}  // namespace

// One cache for the whole process, constructed on first use; the language makes that construction
// thread-safe.
KeySchemeCache& keyset_action_map_cache() {
    static KeySchemeCache cache;
    return cache;
}

// Any scheme field that influences the built map has to be fed in here, or a change to it would
// keep finding the old cached map.
std::uint64_t scheme_hash(const HotkeyScheme& s) {
    Fingerprint f;
    f.add(s.name_id);
    f.add(s.desc);
    f.add_number(static_cast<std::uint64_t>(s.version));
    // The count, and the 0 or 1 in front of each scope, keep scope data from running into the
    // fields that follow.
    f.add_number(s.effective_scopes.size());
    for (const auto& scope : s.effective_scopes) {
        f.add_number(scope.is_global() ? 0 : 1);
        if (scope.app) f.add(*scope.app);
    }
    f.add(scheme::compact_text(scheme::key_settings_to_value(s.key_settings)));
    f.add_number(static_cast<std::uint64_t>(s.scheme_type));
    return f.value();
}

// The three trigger kinds are present even when empty. Hidden built-in settings go in first, so
// the chosen scheme overrides them where kind and key set agree.
KeySet2ActionMap build_key_set_action_map(const HotkeyScheme& chosen) {
    KeySet2ActionMap map{
        {TriggerKind::KeyDown, {}}, {TriggerKind::Tap, {}}, {TriggerKind::LongPress, {}}};
    insert_settings(map, scheme::built_in_key_scheme_by_kind(scheme::BuiltInKeySchemeKind::Hidden));
    insert_settings(map, chosen);
    return map;
}

async::Task<std::shared_ptr<const HotkeyScheme>> find_scheme_for(
    const settings::LiveSettings& user_settings, const EffectiveScope& scope) {
    auto settings = co_await user_settings.read();
    VLOG_DEBUG(TARGET, "find_scheme_for 0");
    const auto& hotkey = settings->hotkey;
    // The order of the active names is the priority: the first scheme that covers the scope wins,
    // and names without a scheme are passed over.
    for (const auto& name : hotkey.active_key_scheme_names) {
        const HotkeyScheme* found = nullptr;
        // Built-in schemes are searched first, so a custom scheme of the same name is not
        // considered, even if the built-in one lacks the scope.
        for (const auto* list : {&hotkey.built_in_key_schemes, &hotkey.custom_key_schemes}) {
            auto it = std::find_if(list->begin(), list->end(),
                                   [&](const HotkeyScheme& s) { return s.name_id == name; });
            if (it != list->end()) {
                found = &*it;
                break;
            }
        }
        // The result is a copy, so it stays valid after the settings lock is released and the
        // settings change.
        if (found && found->effective_scopes.contains(scope))
            co_return std::make_shared<const HotkeyScheme>(*found);
    }
    co_return nullptr;
}

// Holds `controller` by reference across suspensions, so the caller must keep it alive until the
// task completes.
async::Task<void> refresh_key_scheme(AppId app_id, const ActionController& controller) {
    VLOG_DEBUG(TARGET, "refresh_key_scheme START");
    VLOG_DEBUG(TARGET, "refresh_key_scheme 0");
    std::shared_ptr<const HotkeyScheme> next;
    if (!app_id) {
        VLOG_DEBUG(TARGET, "refresh_key_scheme 00");
        next = co_await find_scheme_for(*controller.user_settings, EffectiveScope::global());
    } else {
        auto for_app =
            co_await find_scheme_for(*controller.user_settings, EffectiveScope::for_app(*app_id));
        auto global = co_await find_scheme_for(*controller.user_settings, EffectiveScope::global());
        // A scheme made for the app beats the global one, which serves as the fallback.
        next = for_app ? std::move(for_app) : std::move(global);
    }
    VLOG_DEBUG(TARGET, "refresh_key_scheme 000");
    if (next) {
        VLOG_DEBUG(TARGET, "next_scheme_clone -> {}", next->name_id);
    } else {
        VLOG_DEBUG(TARGET, "no next_scheme");
    }
    {
        auto slot = co_await controller.current_key_scheme->write();
        *slot = next;
    }
    VLOG_DEBUG(TARGET, "refresh_key_scheme 1");

    // Stays null when no scheme applies; that null is stored and sent out as well, replacing the
    // previous map.
    std::shared_ptr<const KeySet2ActionMap> map;
    if (next) {
        const bool has_clipboard =
            std::any_of(next->key_settings.begin(), next->key_settings.end(),
                        [](const auto& setting) { return needs_clipboard(setting.action); });
        clipboard_monitor::set_should_monitor_clipboard(has_clipboard);
        VLOG_DEBUG(TARGET, "refresh_key_scheme: has_clipboard = {}", has_clipboard);

        const std::uint64_t hash = scheme_hash(*next);
        {
            // The read lock ends with this block, and the map found stays usable through its
            // shared pointer even if the cache drops it.
            auto maps = co_await controller.cache->maps.read();
            VLOG_DEBUG(TARGET, "refresh_key_scheme 2");
            if (auto cached = maps->find(hash); cached != maps->end()) map = cached->second;
        }
        if (!map) {
            // The new map is used at once. Storing it is left to a separate task, so this refresh
            // does not wait for the cache's write lock; until then another refresh may build an
            // equal map again.
            map = std::make_shared<const KeySet2ActionMap>(build_key_set_action_map(*next));
            async::spawn(controller.executor, TARGET,
                         update_keyset_action_map_cache(next, map, controller.user_settings, hash,
                                                        controller.cache));
        }
    }
    // The size counts trigger kinds, not settings: at least 3 for a built map, and -1 stands for
    // none.
    VLOG_DEBUG(TARGET, "new_key_settings len -> {}",
               map ? static_cast<long long>(map->size()) : -1LL);
    {
        // Stored before the event goes out, so a listener that reads the slot in response does not
        // find the previous map. The pointer is copied here because the event then takes it by
        // move.
        auto slot = co_await controller.current_key_settings->write();
        *slot = map;
    }
    event_emitter::emit(*controller.bus, {event_emitter::ActiveKeySchemeUpdated{std::move(map)},
                                          EventKind::AppStatusChanged});
    VLOG_DEBUG(TARGET, "refresh_key_scheme DONE, AppStatusChanged emitted");
}

async::Task<void> refresh_current_key_scheme(const ActionController& controller) {
    VLOG_DEBUG(TARGET, "refresh_current_key_scheme START");
    co_await refresh_key_scheme(co_await active_app(controller), controller);
    // The level is checked first so that the lock is not taken merely for a log line.
    if (velto_lib::log::enabled(velto_lib::log::Level::debug)) {
        auto slot = co_await controller.current_key_scheme->read();
        if (*slot) {
            VLOG_DEBUG(TARGET, "refresh_current_key_scheme DONE, current_key_scheme -> Some({})",
                       **slot);
        } else {
            VLOG_DEBUG(TARGET, "refresh_current_key_scheme DONE, current_key_scheme -> None");
        }
    }
}

void spawn_refresh_current_key_scheme() {
    auto controller = app::app_accessor().action_controller;
    // The controller is passed as a parameter, not captured: a coroutine's frame keeps its
    // parameters, whereas captures would vanish with the temporary lambda while the task may still
    // be running.
    async::spawn(controller->executor, TARGET,
                 [](std::shared_ptr<ActionController> c) -> async::Task<void> {
                     co_await refresh_current_key_scheme(*c);
                 }(controller));
}

async::Task<void> run_action_controller(std::shared_ptr<ActionController> controller) {
    auto [ready, ready_rx] = async::oneshot<std::monostate>();
    async::spawn(controller->executor, TARGET,
                 announce_action_controller_ready(std::move(ready_rx), controller->bus));
    // Completes before readiness is sent, so the first scheme and map are in place when the
    // service is announced.
    co_await refresh_key_scheme(co_await active_app(*controller), *controller);

    auto [queue, queue_rx] = async::unbounded_channel<AppId>();
    // Subscribing inside a small coroutine releases the status lock as soon as the receiver
    // exists.
    auto changes = [&]() -> async::Task<async::BroadcastReceiver<AppId>> {
        auto status = co_await controller->app_status->read();
        co_return status->active_app.subscribe();
    };
    auto app_changes = co_await changes();
    async::spawn(controller->executor, TARGET, run_refresh_queue(std::move(queue_rx), controller));
    // The forwarder gets a copy of the sender and the watcher below takes the original, so the
    // queue closes, and its consumer ends, once both have finished.
    async::spawn(controller->executor, TARGET,
                 forward_active_app_changes(std::move(app_changes), queue));
    async::spawn(controller->executor, TARGET,
                 watch_to_refresh_current_key_scheme(controller, std::move(queue)));
    if (!ready.send(std::monostate{}))
        velto_lib::fatal("the action controller's readiness could not be announced");
    VLOG_DEBUG(TARGET, "current_key_scheme of action_controller is ready");
}

}  // namespace velto_engine::key_action
