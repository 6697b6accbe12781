/*
 * Loads each settings section by laying its stored JSON object over the section's defaults, and
 * writes sections back as JSON text. Two maps under one mutex link the two directions: loading
 * records the text it read and the fallback of each section that failed, and saving consults them
 * to decide what may be written. The mutex is held around map access, not across database calls.
 * remember_stored and keeps_stored_text lock it themselves, so they must be called without it.
 */
#include "velto-engine/settings/user_settings_store.hpp"

#include <fmt/format.h>

#include <mutex>
#include <optional>
#include <vector>

#include "velto-engine/db/sqlite_manager.hpp"
#include "velto-lib/json/json_parser.hpp"
#include "velto-lib/json/read_error.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/scheme/key_scheme.hpp"

namespace velto_engine::settings {
namespace {

constexpr std::string_view TARGET = "velto_engine::structs::user_settings";

using velto_lib::scheme::compact_text;

// Held fallbacks are recorded and later compared in this form; both sides must go through it, or
// an unchanged fallback would look changed.
std::string debug_form(const Json& value) {
    return compact_text(value);
}

SectionLoadError load_error(SectionLoadFailure failure, std::string reason) {
    return SectionLoadError{failure, std::move(reason)};
}

}  // namespace

std::string_view name(SectionLoadFailure failure) noexcept {
    switch (failure) {
        case SectionLoadFailure::missing:
            return "missing";
        case SectionLoadFailure::store_error:
            return "store_error";
        case SectionLoadFailure::not_json:
            return "not_json";
        case SectionLoadFailure::not_object:
            return "not_object";
        case SectionLoadFailure::unreadable:
            return "unreadable";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "unreadable";
}

// Blanks the launch history in a copy, so that values differing only there compare equal. With
// launched_times 0 at load and 1 at save, both sides become 0 and the stored text stays held. The
// text that is written comes from the full section, not from this copy.
Json UserSettingsStore::held_value(const MetaSettings& meta) {
    MetaSettings kept = meta;
    kept.host_app_version_first_launch.reset();
    kept.host_app_version_last_launch.reset();
    kept.time_first_launch.clear();
    kept.time_last_launch.clear();
    kept.launched_times = 0;
    return section_to_value(kept);
}

// Merges top-level members only: a nested object in the stored value replaces the default one
// whole. Defaults {a:1, b:2} under a stored {b:5, c:9} give {a:1, b:5}.
std::expected<Json, SectionLoadError> UserSettingsStore::load_over_defaults(std::string_view key,
                                                                            Json defaults) {
    auto stored = db::kv_get(pool_, key);
    if (!stored)
        return std::unexpected(load_error(SectionLoadFailure::store_error, stored.error().message));
    if (!*stored) return std::unexpected(load_error(SectionLoadFailure::missing, ""));
    // Recorded before parsing, so even text that turns out not to be JSON counts as what the store
    // holds under this key.
    remember_stored(key, **stored);
    auto parsed = velto_lib::json::parse_json(**stored);
    if (!parsed)
        return std::unexpected(load_error(SectionLoadFailure::not_json, parsed.error().text()));
    if (!parsed->is_object())
        return std::unexpected(
            load_error(SectionLoadFailure::not_object,
                       fmt::format("the stored value is {}", velto_lib::json::describe(*parsed))));
    for (auto member = defaults.begin(); member != defaults.end(); ++member) {
        if (auto found = parsed->find(member.key()); found != parsed->end()) *member = *found;
    }
    return defaults;
}

std::expected<HotkeySettings, SectionLoadError> UserSettingsStore::load_hotkey_readable_bindings(
    std::vector<velto_lib::scheme::UnreadableBinding>& dropped) {
    auto merged = load_over_defaults(SectionDescription<HotkeySettings>::store_key,
                                     section_to_value(HotkeySettings{}));
    if (!merged) return std::unexpected(std::move(merged.error()));
    // The filter has to run between the merge and read_section, which would otherwise fail the
    // section over a single binding. A list absent from the merged object is skipped.
    for (const std::string_view list : {"custom_key_schemes", "built_in_key_schemes"}) {
        if (auto found = merged->find(list); found != merged->end())
            *found = velto_lib::scheme::without_unreadable_bindings(*found, dropped);
    }
    auto section = read_section<HotkeySettings>(*merged);
    if (!section)
        return std::unexpected(
            SectionLoadError{SectionLoadFailure::unreadable, section.error().message});
    return std::move(*section);
}

std::optional<UserSettings> UserSettingsStore::new_from_sql() {
    VLOG_DEBUG(TARGET, "new_from_sql START");
    {
        // Scoped so that the lock is gone before the loads: load() reaches remember_stored, which
        // locks this same non-recursive mutex.
        std::lock_guard lock(mutex_);
        held_.clear();
        stored_.clear();
    }
    UserSettings settings;
    bool any_loaded = false;
    // A failed load leaves the section as it was constructed, which is how it gets its defaults.
    for_each_section(settings, [&]<class S>(S& section) {
        auto loaded = load<S>();
        if (loaded) {
            section = std::move(*loaded);
            any_loaded = true;
            return;
        }
        const std::string_view key = SectionDescription<S>::store_key;
        // A missing row has no text to protect, so it is not held; neither map has its key, and a
        // later save writes even plain defaults.
        if (loaded.error().failure == SectionLoadFailure::missing) {
            VLOG_DEBUG(TARGET, "{} is not stored yet, using its defaults", key);
            return;
        }
        VLOG_WARN(TARGET,
                  "{} could not be loaded ({}), using its defaults and keeping the stored text "
                  "-> {}",
                  key, name(loaded.error().failure), loaded.error().reason);
        std::lock_guard lock(mutex_);
        // Database errors are held as well as unreadable text. The section still has its defaults
        // here, so this records the value a save must differ from before it may overwrite the row.
        held_.insert_or_assign(std::string(key), debug_form(held_value(section)));
    });
    // One loaded section is enough to return settings. When none is returned, held_ keeps its
    // entries, so saving the fallback values still spares the stored rows.
    if (!any_loaded) {
        VLOG_WARN(TARGET, "new_from_sql get settings FAIL");
        return std::nullopt;
    }
    VLOG_DEBUG(TARGET, "new_from_sql get settings SUCCESS");
    return settings;
}

// Only the held check yields none here; the comparison with stored_ is made in save_user_settings.
std::expected<std::optional<std::string>, Error> UserSettingsStore::text_to_write(
    std::string_view key, const Json& value, const Json& held) {
    std::string text;
    try {
        // Dumped before the held check, so a value that cannot be written as JSON is an error even
        // for a held section.
        text = value.dump();
    } catch (const std::exception& e) {
        VLOG_ERROR(TARGET, "json stringify FAIL, self -> {}, err -> {}", debug_form(value),
                   e.what());
        return std::unexpected(Error{e.what()});
    }
    if (keeps_stored_text(key, held)) {
        VLOG_INFO(TARGET,
                  "{} keeps its stored text, which could not be read at start; it is written "
                  "once that section changes",
                  key);
        return std::nullopt;
    }
    return std::optional<std::string>(std::move(text));
}

std::expected<void, Error> UserSettingsStore::save_value(std::string_view key, const Json& value,
                                                         const Json& held) {
    auto text = text_to_write(key, value, held);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return {};
    if (auto saved = db::kv_upsert(pool_, key, **text); !saved) {
        VLOG_ERROR(TARGET, "{}", db::kv_upsert_failure(key, **text, saved.error()));
        return std::unexpected(std::move(saved.error()));
    }
    // The maps change only after a successful write; after a failure the next save still judges by
    // the old entries. Dropping the held entry lets a later return to the fallback value be
    // written too.
    std::lock_guard lock(mutex_);
    if (auto found = held_.find(key); found != held_.end()) held_.erase(found);
    stored_.insert_or_assign(std::string(key), std::move(**text));
    return {};
}

void UserSettingsStore::remember_stored(std::string_view key, std::string text) {
    std::lock_guard lock(mutex_);
    stored_.insert_or_assign(std::string(key), std::move(text));
}

bool UserSettingsStore::keeps_stored_text(std::string_view key, const Json& held) {
    std::lock_guard lock(mutex_);
    auto found = held_.find(key);
    return found != held_.end() && found->second == debug_form(held);
}

// Collects the texts that need writing, sends them together, then updates the maps. A section that
// cannot be dumped is skipped without stopping the rest, so an error may come back although other
// sections were stored.
std::expected<void, Error> UserSettingsStore::save_user_settings(const UserSettings& settings) {
    struct Pending {
        std::string_view key;
        std::string text;
    };
    std::vector<Pending> pending;
    pending.reserve(SECTION_COUNT);
    std::optional<Error> failure;  // the first failure, in section order of the log
    for_each_section(settings, [&]<class S>(const S& section) {
        const std::string_view key = SectionDescription<S>::store_key;
        auto text = text_to_write(key, section_to_value(section), held_value(section));
        if (!text) {
            if (!failure) failure = std::move(text.error());
            return;
        }
        if (!*text) return;
        std::lock_guard lock(mutex_);
        // The comparison is by exact text: a row stored with other spacing or member order counts
        // as different and is rewritten.
        if (auto found = stored_.find(key); found != stored_.end() && found->second == **text)
            return;  // stored as it is
        pending.push_back({key, std::move(**text)});
    });
    std::vector<db::KvEntry> entries;
    entries.reserve(pending.size());
    for (const Pending& p : pending) entries.push_back({p.key, p.text});
    if (auto saved = db::kv_upsert_all(pool_, entries); !saved) {
        for (const Pending& p : pending)
            VLOG_ERROR(TARGET, "{}", db::kv_upsert_failure(p.key, p.text, saved.error()));
        // An earlier dump failure takes precedence; the database error is then logged but not
        // returned.
        if (!failure) failure = std::move(saved.error());
    } else {
        std::lock_guard lock(mutex_);
        for (Pending& p : pending) {
            if (auto found = held_.find(p.key); found != held_.end()) held_.erase(found);
            stored_.insert_or_assign(std::string(p.key), std::move(p.text));
        }
    }
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

bool UserSettingsStore::is_held(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return held_.find(key) != held_.end();
}

UserSettingsStore& user_settings_store() {
    // Built on first use; before shared_init() the pool accessor stops the task, and the next
    // call tries again.
    static UserSettingsStore store(db::sqlite_pool());
    return store;
}

}  // namespace velto_engine::settings
