/*
 * Turns one console line into a key event on the simulated desktop, waits until the hook thread
 * has dealt with it, then prints the key events that reached the system since the last print. The
 * desktop's input list and the count of entries already written must stay in step, since that
 * count is the index where the next print starts. Lines are handled one at a time, so output
 * follows the line that caused it.
 */
#include "dravel-next/host/sim_typing.hpp"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include "velto-lib/key/virtual_key.hpp"
#include "velto-platform/os/windows_virtual_keys.hpp"

namespace dravel_next::host {
namespace {

// Long enough for a loaded machine; the hook thread normally answers within microseconds.
constexpr std::chrono::milliseconds IDLE_LIMIT{5000};

// The desktop keeps its latest 65536 inputs; starting over well before that keeps the count of
// those already written meaningful.
constexpr std::size_t RESTART_AFTER = 60000;

// The sys form must count too: with Alt held, a release arrives as sys_key_up and would otherwise
// be printed as "down".
bool is_up(velto_os::KeyMessage message) {
    return message == velto_os::KeyMessage::key_up || message == velto_os::KeyMessage::sys_key_up;
}

}  // namespace

std::string describe_system_key(const velto_os::KeyEvent& event) {
    const std::string_view direction = is_up(event.message) ? "up" : "down";
    switch (event.vk) {
        case velto_os::win_vk::shift:
            return fmt::format("{} shift", direction);
        case velto_os::win_vk::control:
            return fmt::format("{} ctrl", direction);
        case velto_os::win_vk::menu:
            return fmt::format("{} alt", direction);
        default:
            break;
    }
    // The lookup takes 16 bits. Without this test vk 65601 would wrap to 65 and print another
    // key's name; it prints as "vk65601" instead.
    if (event.vk < 65536) {
        if (auto key = velto_lib::key::vk_to_key(static_cast<std::uint16_t>(event.vk))) {
            if (auto key_name = velto_lib::key::key_name(*key)) {
                return fmt::format("{} {}", direction, *key_name);
            }
        }
    }
    return fmt::format("{} vk{}", direction, event.vk);
}

std::expected<void, std::string> SimTyping::type_line(std::string_view line) {
    const auto blank = line.find(' ');
    // Only the first blank splits, so a key name may contain blanks, while a second blank after
    // the verb becomes part of the name.
    if (blank == std::string_view::npos)
        return std::unexpected(fmt::format("unknown line: {}", line));
    const std::string_view verb = line.substr(0, blank);
    const std::string_view key_name = line.substr(blank + 1);
    const auto key = velto_lib::key::key_from_name(key_name);
    if (!key) return std::unexpected(fmt::format("unknown key name: {}", key_name));
    const auto vk = velto_lib::key::key_to_vk(*key);
    if (!vk) return std::unexpected(fmt::format("key without a virtual key: {}", key_name));
    if (verb == "down") {
        desk_.key_down(*vk);
    } else if (verb == "up") {
        desk_.key_up(*vk);
    } else if (verb == "tap") {
        desk_.tap(*vk);
    } else {
        // The verb is checked last, after the key name, but still before anything has been typed.
        return std::unexpected(fmt::format("unknown line: {}", line));
    }
    // On a timeout nothing is printed and the written count stays, so late keys appear with the
    // next line that succeeds.
    if (!desk_.wait_idle(IDLE_LIMIT)) {
        return std::unexpected(fmt::format("the hook thread did not take \"{}\" within {} ms", line,
                                           IDLE_LIMIT.count()));
    }
    write_new_system_keys();
    return {};
}

void SimTyping::write_new_system_keys() {
    const std::vector<velto_os::sim::SystemInput> inputs = desk_.system_inputs();
    for (std::size_t i = written_; i < inputs.size(); ++i) {
        if (inputs[i].kind == velto_os::sim::SystemInput::Kind::key) {
            out_ << describe_system_key(inputs[i].key) << '\n';
        }
    }
    out_.flush();
    // Counts entries other than keys as well, because it is an index into the list: with 3 written
    // and 5 present, the loop visits 3 and 4.
    written_ = inputs.size();
    if (written_ > RESTART_AFTER) {
        // The list and the count are reset together; clearing only the list would skip the next
        // 60000 or so inputs.
        desk_.clear_system_inputs();
        written_ = 0;
    }
}

}  // namespace dravel_next::host
