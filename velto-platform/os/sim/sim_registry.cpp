/*
 * Keeps a registry in memory as a map from hive and key name to that key's values, with names
 * folded to lower case so lookups ignore ASCII case. Writes go through `put` and reads through
 * `get`, which do the locking and folding; the typed reads then check which kind of data they
 * received. Deleting a value locks and searches by itself, because it reports a missing key
 * differently from a missing value.
 */
#include <algorithm>

#include "velto-platform/os/registry.hpp"

namespace velto_os {
namespace {

// Folds A to Z only and leaves other bytes alone, so UTF-8 text stays intact but accented letters
// remain case-sensitive. "Run" and "RUN" both become "run".
std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return out;
}

OsError not_found() {
    return OsError("The system cannot find the file specified.", REGISTRY_FILE_NOT_FOUND);
}

}  // namespace

void SimRegistry::put(RegistryHive hive, std::string_view key, std::string_view value, Data data) {
    const std::lock_guard lock(mutex_);
    // Creates the key when it is missing and replaces an existing value, even one of another type.
    keys_[{hive, lower(key)}][lower(value)] = std::move(data);
}

void SimRegistry::add_key(RegistryHive hive, std::string_view key) {
    const std::lock_guard lock(mutex_);
    // The subscript alone creates an empty key; values of an existing key are kept.
    keys_[{hive, lower(key)}];
}

std::optional<SimRegistry::Data> SimRegistry::get(RegistryHive hive, std::string_view key,
                                                  std::string_view value) const {
    const std::lock_guard lock(mutex_);
    const auto found = keys_.find({hive, lower(key)});
    if (found == keys_.end()) return std::nullopt;
    const auto data = found->second.find(lower(value));
    if (data == found->second.end()) return std::nullopt;
    return data->second;
}

std::expected<std::string, OsError> SimRegistry::read_text(RegistryHive hive, std::string_view key,
                                                           std::string_view value) {
    // `get` returns a copy and has released the lock by now. A missing key and a missing value
    // look the same here, while a value of the wrong type gets a different error.
    const auto data = get(hive, key, value);
    if (!data) return std::unexpected(not_found());
    if (const auto* text = std::get_if<std::string>(&*data)) return *text;
    return std::unexpected(OsError("value is not text"));
}

std::expected<std::uint32_t, OsError> SimRegistry::read_number(RegistryHive hive,
                                                               std::string_view key,
                                                               std::string_view value) {
    const auto data = get(hive, key, value);
    if (!data) return std::unexpected(not_found());
    if (const auto* number = std::get_if<std::uint32_t>(&*data)) return *number;
    return std::unexpected(OsError("value is not a number"));
}

std::expected<void, OsError> SimRegistry::write_text(RegistryHive hive, std::string_view key,
                                                     std::string_view value,
                                                     std::string_view data) {
    put(hive, key, value, std::string(data));
    return {};
}

std::expected<std::expected<void, OsError>, OsError> SimRegistry::delete_value(
    RegistryHive hive, std::string_view key, std::string_view value) {
    const std::lock_guard lock(mutex_);
    const auto found = keys_.find({hive, lower(key)});
    if (found == keys_.end()) return std::unexpected(not_found());
    // The outer result fails only when the key is missing. A missing value is reported in the
    // inner result, hence the explicit inner type: a plain `std::unexpected` would become the
    // outer error.
    if (found->second.erase(lower(value)) == 0) {
        return std::expected<void, OsError>(std::unexpect, not_found());
    }
    return std::expected<void, OsError>();
}

}  // namespace velto_os
