// key_set.hpp -- a chord (optional key and modifier codes, possibly with a trigger code marking
// its timing) and its JSON form [key or null, [ascending modifier codes]].
// Any thread.
#pragma once

#include <fmt/format.h>

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-lib/key/virtual_key.hpp"

namespace velto_lib::key {

struct KeySet {
    std::optional<VirtualKey> key;
    std::set<VirtualKey> modifiers;  // ascending by code; may hold the trigger codes

    friend bool operator==(const KeySet&, const KeySet&) = default;
    friend std::strong_ordering operator<=>(const KeySet&, const KeySet&) = default;
};

// The timing at which a key set fires.
enum class TriggerKind : std::uint8_t { KeyDown = 0, Tap = 1, LongPress = 2 };

[[nodiscard]] std::string_view name(TriggerKind kind) noexcept;

// LongPress when the modifiers hold 4097, else Tap when they hold 4096, else KeyDown.
[[nodiscard]] TriggerKind key_set_trigger(const KeySet& set) noexcept;

// A copy without the trigger codes 4096, 4097 and 4098; the key stays.
[[nodiscard]] KeySet key_set_without_triggers(const KeySet& set);

[[nodiscard]] json::Json serialize_key_set(const KeySet& set);
[[nodiscard]] json::Json serialize_key_code_set(const std::set<VirtualKey>& codes);

// Readers with the JSON reader's texts (expectation "tuple struct KeySet", "a sequence", "u32",
// and the list of valid codes for an integer that is no code). Duplicates collapse.
[[nodiscard]] std::expected<KeySet, Error> read_key_set(const json::Json& value);
[[nodiscard]] std::expected<std::set<VirtualKey>, Error> read_key_code_set(const json::Json& value);

}  // namespace velto_lib::key

// Debug form for logs: KeySet { key: Some(ANSI_A), modifiers: {Command, Control} }
template <>
struct fmt::formatter<velto_lib::key::KeySet> {
    constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
    fmt::format_context::iterator format(const velto_lib::key::KeySet& set,
                                         fmt::format_context& ctx) const;
};

template <>
struct fmt::formatter<velto_lib::key::TriggerKind> : fmt::formatter<std::string_view> {
    auto format(velto_lib::key::TriggerKind kind, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(velto_lib::key::name(kind), ctx);
    }
};
