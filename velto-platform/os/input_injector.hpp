// input_injector.hpp -- synthetic input (SendInput): one batch of key events, or the empty mouse
// input that lets this process take the foreground. Any thread; allocates nothing per call once
// its buffer of the calling thread has grown to the largest batch sent.
#pragma once

#include <cstdint>
#include <span>

namespace velto_os {

// One synthetic key event: the virtual key with scan code 0, no extended flag and time 0.
struct KeyStroke {
    std::uint16_t vk = 0;
    bool key_up = false;
    friend bool operator==(const KeyStroke&, const KeyStroke&) = default;
};

class InputInjector {
  public:
    virtual ~InputInjector() = default;

    // Sends `keys` in one call, each carrying `marker` as its extra info, so that no other input
    // comes between them. Returns how many events the system inserted (0 for an empty batch).
    virtual std::uint32_t send_keys(std::span<const KeyStroke> keys, std::uintptr_t marker) = 0;

    // One mouse input with every field zero (INPUT_MOUSE), unmarked.
    virtual std::uint32_t send_empty_mouse_input() = 0;
};

// The process's backend: win32 in the Windows build, natively the simulated desktop.
[[nodiscard]] InputInjector& input_injector();

}  // namespace velto_os
