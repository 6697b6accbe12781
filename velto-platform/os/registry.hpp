// registry.hpp -- the registry facility: text and number values under a key of the local machine
// or the current user. The Windows build reads the real registry; natively a simulated one in
// memory, seeded with this machine's identifier and the build of a simulated Windows 11. Any
// thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

enum class RegistryHive : std::uint8_t { local_machine, current_user };

class Registry {
  public:
    virtual ~Registry() = default;

    // A REG_SZ value, the key opened for reading. A value of another type is an error.
    [[nodiscard]] virtual std::expected<std::string, OsError> read_text(RegistryHive hive,
                                                                        std::string_view key,
                                                                        std::string_view value) = 0;
    // A REG_DWORD value.
    [[nodiscard]] virtual std::expected<std::uint32_t, OsError> read_number(
        RegistryHive hive, std::string_view key, std::string_view value) = 0;
    // Creates or opens the key (non-volatile, all access) and writes a REG_SZ value, NUL counted.
    [[nodiscard]] virtual std::expected<void, OsError> write_text(RegistryHive hive,
                                                                  std::string_view key,
                                                                  std::string_view value,
                                                                  std::string_view data) = 0;
    // Opens the key for writing (the outer error when that fails) and deletes the value; the inner
    // result is the deletion's own outcome (a missing value fails it).
    [[nodiscard]] virtual std::expected<std::expected<void, OsError>, OsError> delete_value(
        RegistryHive hive, std::string_view key, std::string_view value) = 0;
};

// The process's backend.
[[nodiscard]] Registry& registry();

// The in-memory registry: keys compare without regard to ASCII case, as Windows does. Keys exist
// once a value was put under them (or `add_key` made them).
class SimRegistry final : public Registry {
  public:
    using Data = std::variant<std::string, std::uint32_t>;

    void put(RegistryHive hive, std::string_view key, std::string_view value, Data data);
    void add_key(RegistryHive hive, std::string_view key);
    [[nodiscard]] std::optional<Data> get(RegistryHive hive, std::string_view key,
                                          std::string_view value) const;

    [[nodiscard]] std::expected<std::string, OsError> read_text(RegistryHive hive,
                                                                std::string_view key,
                                                                std::string_view value) override;
    [[nodiscard]] std::expected<std::uint32_t, OsError> read_number(
        RegistryHive hive, std::string_view key, std::string_view value) override;
    [[nodiscard]] std::expected<void, OsError> write_text(RegistryHive hive, std::string_view key,
                                                          std::string_view value,
                                                          std::string_view data) override;
    [[nodiscard]] std::expected<std::expected<void, OsError>, OsError> delete_value(
        RegistryHive hive, std::string_view key, std::string_view value) override;

  private:
    using KeyName = std::tuple<RegistryHive, std::string>;  // the key lower-cased
    mutable std::mutex mutex_;
    std::map<KeyName, std::map<std::string, Data>> keys_;  // value names lower-cased
};

// Windows' texts for the errors the simulated registry gives.
inline constexpr std::int64_t REGISTRY_FILE_NOT_FOUND = 2;  // ERROR_FILE_NOT_FOUND

}  // namespace velto_os
