// settings_routes.cpp -- the preferences pages' routes: the whole user settings, the start-at-login
// switch and the 2.x hotkey section with its active and custom key schemes. Every change holds
// the settings write lock from before the change until its save has ended.
#include <algorithm>

#include "velto-engine/app/app.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/key_action/action_controller.hpp"
#include "velto-engine/settings/live_settings.hpp"
#include "velto-engine/settings/user_settings_store.hpp"
#include "velto-engine/socket_server/request_handler/route_groups.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/scheme/key_scheme_reader.hpp"

namespace velto_engine::socket_server::request_handler {
namespace {

namespace event_emitter = velto_engine::event_emitter;
using event_emitter::EventKind;
using velto_lib::Error;
using velto_lib::json::Json;
using velto_lib::socket::BAD_REQUEST;
using velto_lib::socket::INTERNAL_ERROR;
using velto_lib::socket::OK;
using Task = velto_lib::async::Task<VlResponse>;

// Reads and changes the live user settings. A change follows one path: check the request before
// taking the lock, alter the live settings, save the section concerned, and answer with the
// outcome of the save. Some changes then tell the rest of the program, by an event or by
// refreshing the current key scheme. That refresh waits for the settings lock itself, so it must
// never be awaited while a handler still holds the write lock.
constexpr std::string_view SETTINGS_TARGET = "velto_engine::socket_server::request_handler::app";

VlResponse invalid_settings(const Error& error) {
    return respond(BAD_REQUEST, Json{{"err", "invalid settings -> " + error.message}});
}

// A save that failed is reported, so that the page can tell; the live settings keep the change.
VlResponse saved(const std::expected<void, Error>& save) {
    if (!save) return respond(INTERNAL_ERROR, Json{{"err", save.error().message}});
    return respond(OK);
}

// The member name is a parameter because the callers differ: set_is_start_at_login answers under
// "err", set_active_key_scheme under "msg".
VlResponse refused(std::string_view member, std::string_view text) {
    return respond(BAD_REQUEST, Json{{std::string(member), std::string(text)}});
}

void emit_start_at_login(bool on) {
    std::vector<Json> params{Json(on)};
    event_emitter::emit(event_emitter::emitter_external(),
                        {event_emitter::CallFnData{
                             event_emitter::CallFnName::SettingsSetStartAtLogin, std::move(params)},
                         EventKind::CallFn});
}

// Takes the names by value: the caller's list is copied into the event, and the live settings keep
// their own. This goes to the internal bus, while the start-at-login event goes to the external
// one.
void emit_active_names(std::vector<std::string> names) {
    event_emitter::emit(event_emitter::emitter_internal(),
                        {event_emitter::ActiveKeySchemeNamesUpdated{std::move(names)},
                         EventKind::AppStatusChanged});
}

// Makes a list of one name. Assigning it replaces the whole active list, so after such a change
// exactly one scheme is active.
std::vector<std::string> only(std::string name) {
    std::vector<std::string> names;
    names.push_back(std::move(name));
    return names;
}

// Dereferences the application's settings pointer without a check, so the settings must be in
// place before requests are served.
settings::LiveSettings& live_settings() {
    return *app::app_accessor().settings;
}

Task get_user_settings(const RequestContext&) {
    // The guard lives until the coroutine ends, so the JSON is built under the read lock and
    // cannot mix values from before and after a change.
    auto settings = co_await live_settings().read();
    co_return respond(OK, settings::user_settings_to_value(*settings));
}

// Replaces all settings at once; replace_settings is given the live object and does the change and
// the save. No event is emitted and no key scheme refresh is started here, unlike in the narrower
// routes below.
Task set_app_settings_without_side_effect(const RequestContext& context) {
    auto read = settings::read_user_settings(context.request.data);
    if (!read) {
        VLOG_ERROR(SETTINGS_TARGET, "set_app_settings_without_side_effect error -> {}",
                   read.error().message);
        co_return invalid_settings(read.error());
    }
    co_return saved(co_await settings::replace_settings(live_settings(), std::move(*read)));
}

Task set_is_start_at_login(const RequestContext& context) {
    const Json& data = context.request.data;
    const auto member = data.is_object() ? data.find("is_start_at_login") : data.end();
    // Only a real JSON boolean passes: 1 and "true" are refused, and nothing is changed.
    if (!data.is_object() || member == data.end() || !member->is_boolean())
        co_return refused("err", "is_start_at_login (boolean) is required");
    const bool on = member->get<bool>();
    auto settings = co_await live_settings().write();
    settings->general.is_start_at_login = on;
    // The result is kept and not returned at once, because the live value has already changed and
    // the event below must go out even if the save failed. Only the general section is saved.
    const auto save = settings::user_settings_store().save(settings->general);
    emit_start_at_login(on);
    co_return saved(save);
}

Task set_hotkey_settings(const RequestContext& context) {
    auto read = settings::read_hotkey_settings(context.request.data);
    if (!read) {
        VLOG_ERROR(SETTINGS_TARGET, "set_hotkey_settings error -> {}", read.error().message);
        co_return invalid_settings(read.error());
    }
    // Declared outside the block so that the result outlives the lock and can be returned after
    // the refresh.
    std::expected<void, Error> save;
    {
        // The inner block exists to release the write lock at its closing brace, before the
        // refresh is awaited.
        auto settings = co_await live_settings().write();
        settings->hotkey = std::move(*read);
        save = settings::user_settings_store().save(settings->hotkey);
    }
    // Awaiting this inside the block would wait for a lock this same coroutine holds. It runs even
    // after a failed save, since the live settings already carry the new hotkeys.
    co_await key_action::refresh_current_key_scheme(*app::app_accessor().action_controller);
    co_return saved(save);
}

Task set_active_key_scheme(const RequestContext& context) {
    const Json& data = context.request.data;
    const auto member = data.is_object() ? data.find("name_id") : data.end();
    if (!data.is_object() || member == data.end() || !member->is_string())
        co_return refused("msg", "name_id is required");
    auto settings = co_await live_settings().write();
    // With ["a", "b"] active and name_id "c", the list becomes ["c"]. The id is not looked up
    // among the custom schemes here.
    settings->hotkey.active_key_scheme_names = only(member->get<std::string>());
    const auto save = settings::user_settings_store().save(settings->hotkey);
    // Emitted while the write lock is still held, so two changes in a row send their events in the
    // order in which they were made.
    emit_active_names(settings->hotkey.active_key_scheme_names);
    co_return saved(save);
}

// Replaces a custom scheme found by its old id, origin_name_id. The new scheme may carry another
// name_id, so this is also how a scheme is renamed, and the active list has to follow.
Task set_custom_key_scheme(const RequestContext& context) {
    auto read = velto_lib::scheme::read_set_custom_key_scheme(context.request.data);
    if (!read) {
        VLOG_ERROR(SETTINGS_TARGET, "set_custom_key_scheme error -> {}", read.error().message);
        co_return invalid_settings(read.error());
    }
    std::expected<void, Error> save;
    {
        auto settings = co_await live_settings().write();
        auto& hotkey = settings->hotkey;
        auto& custom = hotkey.custom_key_schemes;
        // When no scheme has the old id, nothing is added; the active list is still checked and
        // the save still runs. The scheme is copied and not moved, because its name_id is needed
        // again below.
        if (auto it =
                std::find_if(custom.begin(), custom.end(),
                             [&](const auto& s) { return s.name_id == read->origin_name_id; });
            it != custom.end()) {
            *it = read->scheme;
        }
        auto& active = hotkey.active_key_scheme_names;
        // If the old id is active, the list shrinks to the new id alone: origin "a", new id "b"
        // and active ["a", "x"] give ["b"]. If it is not active, the list stays and no refresh is
        // started.
        if (std::find(active.begin(), active.end(), read->origin_name_id) != active.end()) {
            active = only(read->scheme.name_id);
            key_action::spawn_refresh_current_key_scheme();  // waits for this lock, not awaited
        }
        VLOG_DEBUG(SETTINGS_TARGET, "set_custom_key_scheme 0");
        // Saved after both changes, so the renamed scheme and the active name that refers to it go
        // to the store in one save.
        save = settings::user_settings_store().save(hotkey);
    }
    VLOG_DEBUG(SETTINGS_TARGET, "set_custom_key_scheme 1");
    VLOG_DEBUG(SETTINGS_TARGET, "set_custom_key_scheme 2");
    co_return saved(save);
}

// Adds the scheme at the end and leaves the active names alone, so a new scheme is not in use
// until another request activates it. An existing scheme with the same name_id is not replaced.
Task append_custom_key_scheme(const RequestContext& context) {
    auto read = velto_lib::scheme::read_append_custom_key_scheme(context.request.data);
    if (!read) {
        VLOG_ERROR(SETTINGS_TARGET, "append_custom_key_scheme error -> {}", read.error().message);
        co_return invalid_settings(read.error());
    }
    auto settings = co_await live_settings().write();
    settings->hotkey.custom_key_schemes.push_back(std::move(read->scheme));
    co_return saved(settings::user_settings_store().save(settings->hotkey));
}

Task remove_custom_key_scheme(const RequestContext& context) {
    auto read = velto_lib::scheme::read_remove_custom_key_scheme(context.request.data);
    if (!read) {
        VLOG_ERROR(SETTINGS_TARGET, "remove_custom_key_scheme error -> {}", read.error().message);
        co_return invalid_settings(read.error());
    }
    auto settings = co_await live_settings().write();
    // Removes every scheme with this id. If there is none, the list stays as it is, the save still
    // runs, and the answer depends only on that save. The active names are not touched.
    std::erase_if(settings->hotkey.custom_key_schemes,
                  [&](const auto& s) { return s.name_id == read->name_id; });
    co_return saved(settings::user_settings_store().save(settings->hotkey));
}

// All entries keep the default Blocking::may, because each handler may have to wait for the
// settings lock while another request is saving. None of them fits never_blocking.
constexpr Route ROUTES[] = {
    {RequestMethod::get, "/vle/user-settings", get_user_settings},
    {RequestMethod::put, "/vle/user-settings/settings-without-side-effect",
     set_app_settings_without_side_effect},
    {RequestMethod::put, "/vle/user-settings/general/is-start-at-login", set_is_start_at_login},
    {RequestMethod::put, "/vle/user-settings/hotkey", set_hotkey_settings},
    {RequestMethod::put, "/vle/user-settings/hotkey/active-key-scheme", set_active_key_scheme},
    {RequestMethod::put, "/vle/user-settings/hotkey/set-custom-key-scheme", set_custom_key_scheme},
    {RequestMethod::post, "/vle/user-settings/hotkey/append-custom-key-scheme",
     append_custom_key_scheme},
    {RequestMethod::delete_, "/vle/user-settings/hotkey/remove-custom-key-scheme",
     remove_custom_key_scheme},
};

}  // namespace

std::span<const Route> settings_routes() {
    return ROUTES;
}

}  // namespace velto_engine::socket_server::request_handler
