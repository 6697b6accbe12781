// user_settings_store.hpp -- loading the eight settings sections from the key-value store over
// their defaults, and saving them. Any thread or task; each call blocks for its statements.
//
// One section that cannot be read never resets the others: it falls back to its defaults on
// its own, and its stored text is kept (not overwritten with those defaults) until that section
// really changes, so that nothing the user stored is lost to a bad row or a locked file.
// The store remembers the text it read or wrote under each key, and writes a section only when
// its text differs from that.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "velto-engine/db/sqlite_pool.hpp"
#include "velto-engine/settings/user_settings.hpp"
#include "velto-lib/scheme/key_scheme_reader.hpp"

namespace velto_engine::settings {

// Why a section did not load.
enum class SectionLoadFailure : std::uint8_t {
    missing,      // no row under its key
    store_error,  // the database failed
    not_json,     // the stored text does not parse
    not_object,   // it parses, but not as an object
    unreadable,   // laid over the defaults, it does not read as the section
};
[[nodiscard]] std::string_view name(SectionLoadFailure failure) noexcept;

struct SectionLoadError {
    SectionLoadFailure failure = SectionLoadFailure::missing;
    std::string reason;  // the database's or the JSON reader's text; empty when missing
};

class UserSettingsStore {
  public:
    explicit UserSettingsStore(db::SqlitePool& pool) : pool_(pool) {}
    UserSettingsStore(const UserSettingsStore&) = delete;
    UserSettingsStore& operator=(const UserSettingsStore&) = delete;

    // The stored object laid over the section's defaults (stored members replace default ones,
    // members the defaults lack are dropped), read as the section. Logs nothing.
    template <class Section>
    [[nodiscard]] std::expected<Section, SectionLoadError> load() {
        auto merged =
            load_over_defaults(SectionDescription<Section>::store_key, section_to_value(Section{}));
        if (!merged) return std::unexpected(std::move(merged.error()));
        auto section = read_section<Section>(*merged);
        if (!section)
            return std::unexpected(
                SectionLoadError{SectionLoadFailure::unreadable, section.error().message});
        return std::move(*section);
    }

    // The hotkey section as load() reads it, but with the bindings of its schemes that do not
    // read left out (added to `dropped`) rather than failing the whole section: for the 2.x
    // migration, which converts what it can. Logs nothing.
    [[nodiscard]] std::expected<HotkeySettings, SectionLoadError> load_hotkey_readable_bindings(
        std::vector<velto_lib::scheme::UnreadableBinding>& dropped);

    // The eight sections, loaded one after another (meta first, hud last). A section that does
    // not load takes its defaults, logged; one that is stored but unreadable is also held, so
    // that saving its defaults leaves its stored text alone. None when no section loaded at
    // all (a first start), so that the engine start picks its fallback.
    [[nodiscard]] std::optional<UserSettings> new_from_sql();

    // Writes the section's compact text under its key. Failures are logged and given back (the
    // database's or the JSON writer's text) for a caller that reports them; a held section whose
    // value is still its fallback is not written.
    template <class Section>
    std::expected<void, Error> save(const Section& section) {
        return save_value(SectionDescription<Section>::store_key, section_to_value(section),
                          held_value(section));
    }

    // The sections whose text differs from what the store holds, written in one transaction
    // (nothing at all when none differs); a held section whose value is still its fallback is
    // left out. A failure is logged for each section of the transaction and given back.
    std::expected<void, Error> save_user_settings(const UserSettings& settings);

    // Whether the stored text under `key` is being kept from the start-up fallback.
    [[nodiscard]] bool is_held(std::string_view key) const;

  private:
    // What a held section is compared by on save: the section itself, but the meta section
    // without the launch history, which the engine start brings up to date on every start
    // (that is no change of the section).
    template <class Section>
    [[nodiscard]] static Json held_value(const Section& section) {
        return section_to_value(section);
    }
    [[nodiscard]] static Json held_value(const MetaSettings& meta);

    [[nodiscard]] std::expected<Json, SectionLoadError> load_over_defaults(std::string_view key,
                                                                           Json defaults);
    std::expected<void, Error> save_value(std::string_view key, const Json& value,
                                          const Json& held);
    // The section's text when it must be written; none when it is held or already stored.
    [[nodiscard]] std::expected<std::optional<std::string>, Error> text_to_write(
        std::string_view key, const Json& value, const Json& held);
    [[nodiscard]] bool keeps_stored_text(std::string_view key, const Json& held);
    void remember_stored(std::string_view key, std::string text);

    db::SqlitePool& pool_;
    mutable std::mutex mutex_;  // guards held_ and stored_
    // key -> the compact text of the fallback's held_value()
    std::map<std::string, std::string, std::less<>> held_;
    // key -> the text last read from or written to the store under it
    std::map<std::string, std::string, std::less<>> stored_;
};

// The process-wide store over the SqliteManager pool; stops the task with
// "shared_init() should be run first" before the key-value store is set up.
[[nodiscard]] UserSettingsStore& user_settings_store();

// The operations by their names, on the process-wide store.
[[nodiscard]] inline std::optional<UserSettings> new_from_sql() {
    return user_settings_store().new_from_sql();
}
inline void save_user_settings(const UserSettings& s) {
    user_settings_store().save_user_settings(s);
}

}  // namespace velto_engine::settings
