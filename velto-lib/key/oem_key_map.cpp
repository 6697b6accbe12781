// oem_key_map.cpp -- the layout map: which key code each OEM punctuation key types.
#include "velto-lib/key/oem_key_map.hpp"

#include <atomic>
#include <forward_list>
#include <mutex>
#include <string>

#include "velto-lib/log/log.hpp"
#include "velto-lib/utils/utf8.hpp"

namespace velto_lib::key {
namespace {

constexpr std::string_view LOG_TARGET = "velto_lib::key::virtual_key";

// The characters that name the layout key codes.
struct CharCode {
    char32_t character;
    VirtualKey code;
};
constexpr CharCode CHAR_CODES[] = {
    {U';', VirtualKey::ANSI_Semicolon},  {U'/', VirtualKey::ANSI_Slash},
    {U'`', VirtualKey::ANSI_Grave},      {U'[', VirtualKey::ANSI_LeftBracket},
    {U'\\', VirtualKey::ANSI_Backslash}, {U']', VirtualKey::ANSI_RightBracket},
    {U'\'', VirtualKey::ANSI_Quote},
};

constexpr std::optional<std::size_t> slot_of_vk(std::uint16_t vk) noexcept {
    for (std::size_t i = 0; i < OEM_KEY_DEFAULTS.size(); ++i) {
        if (OEM_KEY_DEFAULTS[i].vk == vk) return i;
    }
    return std::nullopt;
}

constexpr std::optional<std::size_t> slot_of_code(VirtualKey key) noexcept {
    for (std::size_t i = 0; i < OEM_KEY_DEFAULTS.size(); ++i) {
        if (OEM_KEY_DEFAULTS[i].code == key) return i;
    }
    return std::nullopt;
}

constexpr std::array<VirtualKey, 7> default_codes() noexcept {
    std::array<VirtualKey, 7> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = OEM_KEY_DEFAULTS[i].code;
    return codes;
}

}  // namespace

OemKeyMap::OemKeyMap() noexcept : OemKeyMap(default_codes()) {}

OemKeyMap::OemKeyMap(const std::array<VirtualKey, 7>& codes) noexcept : by_vk_(codes) {
    // Entered in order, so when two virtual keys type the same code the later one remains.
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (const auto slot = slot_of_code(codes[i])) by_key_[*slot] = OEM_KEY_DEFAULTS[i].vk;
    }
}

std::optional<VirtualKey> OemKeyMap::key_of(std::uint16_t vk) const noexcept {
    const auto slot = slot_of_vk(vk);
    if (!slot) return std::nullopt;
    return by_vk_[*slot];
}

std::optional<std::uint16_t> OemKeyMap::vk_of(VirtualKey key) const noexcept {
    const auto slot = slot_of_code(key);
    if (!slot) return std::nullopt;
    return by_key_[*slot];
}

OemKeyMap build_oem_key_map(const velto_os::KeyboardLayout& layout, velto_os::LayoutHandle handle) {
    VLOG_DEBUG(LOG_TARGET, "keyboard_layout -> {:#x}", handle);

    std::array<VirtualKey, 7> codes = default_codes();
    for (std::size_t i = 0; i < OEM_KEY_DEFAULTS.size(); ++i) {
        const std::optional<char32_t> c = layout.unshifted_char(OEM_KEY_DEFAULTS[i].vk, handle);
        if (!c) continue;  // nothing typed or a dead key: the default code stays
        if (log::enabled(log::Level::debug)) {
            std::string text;
            utils::utf8_append(text, *c);
            VLOG_DEBUG(LOG_TARGET, "oem char -> '{}'", text);
        }
        for (const CharCode& cc : CHAR_CODES) {
            if (cc.character == *c) codes[i] = cc.code;
        }
    }
    OemKeyMap map(codes);
    map.layout_ = handle;
    return map;
}

OemKeyMap build_oem_key_map(const velto_os::KeyboardLayout& layout) {
    return build_oem_key_map(layout, layout.current_layout());
}

namespace {

// Every map ever published stays alive, so a reader holding the previous one while a new one is
// swapped in reads valid memory; layouts change a few times a session, each map is 60 bytes.
struct PublishedMaps {
    std::mutex writers;
    std::forward_list<OemKeyMap> kept;  // guarded by `writers`
    std::atomic<const OemKeyMap*> current{nullptr};
};

PublishedMaps& published() {
    static PublishedMaps maps;
    return maps;
}

const OemKeyMap& publish(PublishedMaps& maps, OemKeyMap map) {
    maps.kept.push_front(map);
    maps.current.store(&maps.kept.front(), std::memory_order_release);
    return maps.kept.front();
}

}  // namespace

const OemKeyMap& oem_key_map() {
    PublishedMaps& maps = published();
    if (const OemKeyMap* map = maps.current.load(std::memory_order_acquire)) return *map;
    const std::lock_guard lock(maps.writers);
    if (const OemKeyMap* map = maps.current.load(std::memory_order_acquire)) return *map;
    return publish(maps, build_oem_key_map(velto_os::keyboard_layout()));
}

bool refresh_oem_key_map(const velto_os::KeyboardLayout& layout, velto_os::LayoutHandle handle) {
    PublishedMaps& maps = published();
    const std::lock_guard lock(maps.writers);
    if (const OemKeyMap* map = maps.current.load(std::memory_order_acquire);
        map && map->layout() == handle)
        return false;
    (void)publish(maps, build_oem_key_map(layout, handle));
    VLOG_INFO(LOG_TARGET, "punctuation keys mapped for keyboard layout {:#x}", handle);
    return true;
}

}  // namespace velto_lib::key
