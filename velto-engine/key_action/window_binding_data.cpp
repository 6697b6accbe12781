/*
 * Turns the slot table into JSON text and back, and keeps that text in one row of the key-value
 * store. Loading goes from the stored text through a parse, a merge over an empty table and the
 * field lists, which check the records level by level; one bad record rejects the whole table.
 * Saving builds the same member names in separate writer functions, so a required field added to a
 * list must also be added to its writer, or the next load refuses what was saved. Nothing here
 * takes a lock.
 */
#include "velto-engine/key_action/window_binding_data.hpp"

#include <charconv>
#include <string>

#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-lib/json/json_reader.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::key_action {
namespace {

namespace json = velto_lib::json;
using json::Absent;
using json::Field;
using json::Status;
using velto_platform::application::Application;

constexpr std::string_view DATA_TARGET = "velto_engine::key_action::window_binding";

// All four members are required: a stored window whose app lacks, say, "pid" fails to read, and
// with it the table that holds it.
constexpr Field<Application> APPLICATION_FIELDS[] = {
    {"pid", Absent::required,
     [](const Json& v, Application& a) { return json::read_into(v, a.pid); }},
    {"bundle_id", Absent::required,
     [](const Json& v, Application& a) { return json::read_into(v, a.bundle_id); }},
    {"path", Absent::required,
     [](const Json& v, Application& a) { return json::read_into(v, a.path); }},
    {"name", Absent::required,
     [](const Json& v, Application& a) { return json::read_into(v, a.name); }},
};

constexpr Field<Window> WINDOW_FIELDS[] = {
    {"id", Absent::required, [](const Json& v, Window& w) { return json::read_into(v, w.id); }},
    {"title", Absent::required,
     [](const Json& v, Window& w) { return json::read_into(v, w.title); }},
    {"app", Absent::required,
     [](const Json& v, Window& w) {
         return json::assign(
             w.app, json::read_record<Application>(v, {"struct Application", APPLICATION_FIELDS}));
     }},
};

std::expected<Window, Error> read_window(const Json& value) {
    return json::read_record<Window>(value, {"struct Window", WINDOW_FIELDS});
}

// "window" may be missing from an object or null; in the array form it must be there.
constexpr Field<BindingWindow> BINDING_WINDOW_FIELDS[] = {
    {"binding_id", Absent::required,
     [](const Json& v, BindingWindow& b) { return json::read_into(v, b.binding_id); }},
    {"window", Absent::none_in_object,
     [](const Json& v, BindingWindow& b) {
         return json::assign(b.window, json::read_optional(v, read_window));
     }},
};

// Accepts a name only if from_chars consumes all of it: "7" gives 7, while "7a" stops early, "-1"
// and "" hold no unsigned number, and "18446744073709551616" is one past the largest value.
// Leading zeros pass, so "007" also gives 7 and lands on the same slot as "7"; the entry read
// later replaces the earlier one.
std::expected<std::uint64_t, Error> read_binding_id(std::string_view name) {
    std::uint64_t id = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (ec != std::errc() || end != name.data() + name.size() || name.empty())
        return std::unexpected(json::invalid_type(Json(name), "u64"));
    return id;
}

// Fills a local table and moves it into `data` only after the last entry has been read, so a
// failure halfway leaves `data` as it was.
Status read_table(const Json& value, WindowBindingData& data) {
    std::map<std::uint64_t, BindingWindow> table;
    auto read = json::read_map(value, [&](std::string_view name, const Json& entry) -> Status {
        auto id = read_binding_id(name);
        if (!id) return std::unexpected(std::move(id.error()));
        auto slot = json::read_record<BindingWindow>(
            entry, {"struct BindingWindow", BINDING_WINDOW_FIELDS});
        if (!slot) return std::unexpected(std::move(slot.error()));
        table.insert_or_assign(*id, std::move(*slot));  // the name decides the slot
        return {};
    });
    if (!read) return read;
    data.id_to_binding_window = std::move(table);
    return {};
}

constexpr Field<WindowBindingData> DATA_FIELDS[] = {
    {"id_to_binding_window", Absent::required, read_table},
};

Json application_to_value(const Application& app) {
    Json value = Json::object();
    value["pid"] = app.pid;
    value["bundle_id"] = app.bundle_id;
    value["path"] = app.path;
    value["name"] = app.name;
    return value;
}

Json window_to_value(const Window& window) {
    Json value = Json::object();
    value["id"] = window.id;
    value["title"] = window.title;
    value["app"] = application_to_value(window.app);
    return value;
}

}  // namespace

// An unbound slot is written with an explicit null window rather than left out, so the slot itself
// survives a restart. The map key becomes the member name, as JSON objects have no numeric keys.
Json window_binding_data_to_value(const WindowBindingData& data) {
    Json table = Json::object();
    for (const auto& [id, slot] : data.id_to_binding_window) {
        Json entry = Json::object();
        entry["binding_id"] = slot.binding_id;
        entry["window"] = slot.window ? window_to_value(*slot.window) : Json(nullptr);
        table[std::to_string(id)] = std::move(entry);
    }
    Json value = Json::object();
    value["id_to_binding_window"] = std::move(table);
    return value;
}

std::expected<WindowBindingData, Error> read_window_binding_data(const Json& value) {
    return json::read_record<WindowBindingData>(value, {"struct WindowBindingData", DATA_FIELDS});
}

std::optional<WindowBindingData> load_window_binding_data(db::SqlitePool& pool) {
    // The empty table supplies the members that the stored object may lack. A stored {} therefore
    // loads as a table with no slots, although the field list marks "id_to_binding_window" as
    // required, whereas a missing row gives none.
    Json merged = window_binding_data_to_value(WindowBindingData{});
    auto stored = db::kv_get(pool, WINDOW_BINDING_DATA_KEY);
    if (!stored || !*stored) return std::nullopt;  // a store error reads like no row
    // Repeated members are kept, so that a slot record given a member twice fails the read.
    auto parsed = json::parse_for_reading(**stored);
    if (!parsed || !parsed->is_object()) {
        VLOG_WARN(DATA_TARGET, "{} is no JSON object, starting with no bound windows -> {}",
                  WINDOW_BINDING_DATA_KEY,
                  parsed ? json::describe(*parsed) : parsed.error().message);
        return std::nullopt;
    }
    // Walks the known members, not the stored ones, so an extra top-level member in the stored
    // text never reaches the reader. Only values are replaced, which keeps the iterator valid. A
    // stored value replaces the default whole; slots are not merged one by one.
    for (auto member = merged.begin(); member != merged.end(); ++member) {
        if (auto found = parsed->find(member.key()); found != parsed->end()) *member = *found;
    }
    auto data = read_window_binding_data(merged);
    if (!data) {
        VLOG_WARN(DATA_TARGET, "{} could not be read, starting with no bound windows -> {}",
                  WINDOW_BINDING_DATA_KEY, data.error().message);
        return std::nullopt;
    }
    return std::move(*data);
}

std::optional<WindowBindingData> load_window_binding_data() {
    return load_window_binding_data(db::sqlite_pool());
}

void save_window_binding_data(db::SqlitePool& pool, const WindowBindingData& data) {
    const Json value = window_binding_data_to_value(data);
    std::string text;
    // dump can throw, for example on a window title that is not valid UTF-8. Returning here skips
    // the upsert, so the previously stored table stays in place.
    try {
        text = value.dump();
    } catch (const std::exception& e) {
        VLOG_ERROR(DATA_TARGET, "json stringify FAIL, self -> {}, err -> {}",
                   velto_lib::scheme::compact_text(value), e.what());
        return;
    }
    // The whole table goes into one row under a single key, so each save replaces the text of the
    // one before, including slots that did not change.
    if (auto saved = db::kv_upsert(pool, WINDOW_BINDING_DATA_KEY, text); !saved)
        VLOG_ERROR(DATA_TARGET, "{}",
                   db::kv_upsert_failure(WINDOW_BINDING_DATA_KEY, text, saved.error()));
}

void save_window_binding_data(const WindowBindingData& data) {
    save_window_binding_data(db::sqlite_pool(), data);
}

}  // namespace velto_engine::key_action
