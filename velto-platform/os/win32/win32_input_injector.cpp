// win32_input_injector.cpp -- SendInput.
#include <windows.h>

#include <limits>
#include <vector>

#include "velto-platform/os/input_injector.hpp"

namespace velto_os {
namespace {

// Grows to the largest batch a thread sent and is reused, so a send allocates nothing after that.
thread_local std::vector<INPUT> t_inputs;

class Win32InputInjector final : public InputInjector {
  public:
    std::uint32_t send_keys(std::span<const KeyStroke> keys, std::uintptr_t marker) override {
        // SendInput counts in a UINT; no keymap can build a batch that large.
        if (keys.empty() || keys.size() > std::numeric_limits<UINT>::max()) return 0;
        t_inputs.resize(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            INPUT& input = t_inputs[i];
            input = INPUT{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = keys[i].vk;
            input.ki.wScan = 0;
            input.ki.dwFlags = keys[i].key_up ? KEYEVENTF_KEYUP : 0;
            input.ki.time = 0;
            input.ki.dwExtraInfo = static_cast<ULONG_PTR>(marker);
        }
        return SendInput(static_cast<UINT>(keys.size()), t_inputs.data(), sizeof(INPUT));
    }

    std::uint32_t send_empty_mouse_input() override {
        INPUT input{};
        input.type = INPUT_MOUSE;
        return SendInput(1, &input, sizeof(INPUT));
    }
};

}  // namespace

InputInjector& input_injector() {
    static Win32InputInjector instance;
    return instance;
}

}  // namespace velto_os
