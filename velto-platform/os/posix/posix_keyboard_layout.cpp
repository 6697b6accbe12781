// posix_keyboard_layout.cpp -- Linux has no Windows keyboard layouts: the native program types on
// the simulated US layout.
#include "velto-platform/os/keyboard_layout.hpp"
#include "velto-platform/os/sim/sim_keyboard_layout.hpp"

namespace velto_os {

KeyboardLayout& keyboard_layout() {
    static sim::SimKeyboardLayout layout;
    return layout;
}

}  // namespace velto_os
