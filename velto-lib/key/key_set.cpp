// key_set.cpp -- key set trigger and JSON form.
#include "velto-lib/key/key_set.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "velto-lib/json/json_reader.hpp"

namespace velto_lib::key {
namespace {

using velto_lib::json::Json;

constexpr std::string_view EXPECT_KEY_SET = "tuple struct KeySet";
constexpr std::string_view EXPECT_KEY_SET_LENGTH = "tuple struct KeySet with 2 elements";

// "invalid value: 52, expected one of: 0, 1, 2, ..." -- the codes in the declared order.
Error not_a_key_code(std::uint32_t number) {
    std::string text = fmt::format("invalid value: {}, expected one of: ", number);
    for (std::size_t i = 0; i < ALL_VIRTUAL_KEYS.size(); ++i) {
        if (i > 0) text += ", ";
        fmt::format_to(std::back_inserter(text), "{}", code(ALL_VIRTUAL_KEYS[i]));
    }
    return Error(std::move(text));
}

// Fails in two ways: a value that read_u32 refuses keeps that reader's error, while a number that
// is no key code gets the full list of valid codes.
std::expected<VirtualKey, Error> read_key_code(const Json& value) {
    const auto number = velto_lib::json::read_u32(value);
    if (!number) return std::unexpected(number.error());
    const auto key = key_from_code(*number);
    if (!key) return std::unexpected(not_a_key_code(*number));
    return *key;
}

}  // namespace

std::string_view name(TriggerKind kind) noexcept {
    switch (kind) {
        case TriggerKind::KeyDown:
            return "KeyDown";
        case TriggerKind::Tap:
            return "Tap";
        case TriggerKind::LongPress:
            return "LongPress";
    }
    return "KeyDown";  // only reached with a corrupted value
}

// Only the modifiers are looked at, and LongPress is tested first, so it wins when a set holds
// both trigger codes.
TriggerKind key_set_trigger(const KeySet& set) noexcept {
    if (set.modifiers.contains(VirtualKey::LongPress)) return TriggerKind::LongPress;
    if (set.modifiers.contains(VirtualKey::Tap)) return TriggerKind::Tap;
    return TriggerKind::KeyDown;
}

KeySet key_set_without_triggers(const KeySet& set) {
    KeySet out = set;
    // Filters the modifiers only; `key` is copied unchanged even if it holds a trigger code
    // itself.
    std::erase_if(out.modifiers, [](VirtualKey k) { return is_trigger(k); });
    return out;
}

Json serialize_key_code_set(const std::set<VirtualKey>& codes) {
    Json out = Json::array();
    // The set iterates in ascending order, so equal sets give identical arrays.
    for (VirtualKey k : codes) out.push_back(code(k));
    return out;
}

Json serialize_key_set(const KeySet& set) {
    Json out = Json::array();
    // A missing key is written as null rather than left out, which keeps the modifiers at index 1,
    // where read_key_set expects them. No key with Tap alone gives [null,[4096]].
    out.push_back(set.key ? Json(code(*set.key)) : Json(nullptr));
    out.push_back(serialize_key_code_set(set.modifiers));
    return out;
}

std::expected<std::set<VirtualKey>, Error> read_key_code_set(const Json& value) {
    const auto codes = velto_lib::json::read_seq(value, read_key_code);
    if (!codes) return std::unexpected(codes.error());
    // Going through a set sorts the codes and drops repeats, so [4097,4096,4096] is accepted and
    // becomes {4096, 4097}.
    return std::set<VirtualKey>(codes->begin(), codes->end());
}

std::expected<KeySet, Error> read_key_set(const Json& value) {
    KeySet set;
    const auto read = velto_lib::json::read_tuple(
        value, 2, EXPECT_KEY_SET, EXPECT_KEY_SET_LENGTH,
        [&set](std::size_t index, const Json& element) -> velto_lib::json::Status {
            // Index 0 is the key, which may be absent; the only other element of the pair is the
            // modifier list.
            if (index == 0) {
                return velto_lib::json::assign(
                    set.key, velto_lib::json::read_optional(element, read_key_code));
            }
            return velto_lib::json::assign(set.modifiers, read_key_code_set(element));
        });
    // `set` may be half filled when an element fails, so the error is returned and the partial
    // value is dropped.
    if (!read) return std::unexpected(read.error());
    return set;
}

}  // namespace velto_lib::key

fmt::format_context::iterator fmt::formatter<velto_lib::key::KeySet>::format(
    const velto_lib::key::KeySet& set, fmt::format_context& ctx) const {
    auto out = ctx.out();
    // Doubled braces print as single ones, and each call returns the advanced position for the
    // next. An empty set comes out as KeySet { key: None, modifiers: {} }.
    out = set.key ? fmt::format_to(out, "KeySet {{ key: Some({}), modifiers: {{", *set.key)
                  : fmt::format_to(out, "KeySet {{ key: None, modifiers: {{");
    out = fmt::format_to(out, "{}", fmt::join(set.modifiers, ", "));
    return fmt::format_to(out, "}} }}");
}
