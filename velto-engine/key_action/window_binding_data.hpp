// window_binding_data.hpp -- the table of window slots (binding id -> bound window and the 2.x
// key sets of that slot), its JSON form and its load and save under "_window_binding_data" in
// the key-value store. Plain values, any thread; the live table sits behind the window-binding
// service's async mutex, which callers hold around a save.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string_view>

#include "velto-engine/db/sqlite_pool.hpp"
#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/key/key_set.hpp"
#include "velto-platform/window/window.hpp"

namespace velto_engine::key_action {

using velto_lib::Error;
using velto_lib::json::Json;
using velto_lib::key::KeySet;
using velto_platform::window::Window;

inline constexpr std::string_view WINDOW_BINDING_DATA_KEY = "_window_binding_data";

struct BindingWindow {
    std::uint64_t binding_id = 0;
    std::optional<Window> window;  // none: the slot has key sets but was never bound
    // In memory only: never written, read back as none.
    std::optional<KeySet> toggle_keyset;   // runs the 2.x ActivateWindow of this slot
    std::optional<KeySet> binding_keyset;  // runs the 2.x BindWindow of this slot
    friend bool operator==(const BindingWindow&, const BindingWindow&) = default;
};

struct WindowBindingData {
    std::map<std::uint64_t, BindingWindow> id_to_binding_window;
    friend bool operator==(const WindowBindingData&, const WindowBindingData&) = default;
};

// {"id_to_binding_window":{"7":{"binding_id":7,"window":null}}}; the key sets are left out.
[[nodiscard]] Json window_binding_data_to_value(const WindowBindingData& data);

// The stored form: member names must be the decimal text of an unsigned 64-bit number; each
// record also reads from an array of its fields; unknown members are skipped.
[[nodiscard]] std::expected<WindowBindingData, Error> read_window_binding_data(const Json& value);

// The stored table laid over the empty one; none when nothing is stored or it does not read
// (an unreadable text is logged and stays stored until the next save replaces it).
[[nodiscard]] std::optional<WindowBindingData> load_window_binding_data(db::SqlitePool& pool);
[[nodiscard]] std::optional<WindowBindingData> load_window_binding_data();

// Stores the table as compact JSON; failures are logged, not returned.
void save_window_binding_data(db::SqlitePool& pool, const WindowBindingData& data);
void save_window_binding_data(const WindowBindingData& data);

}  // namespace velto_engine::key_action
