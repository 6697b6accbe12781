// caps_lock_tap.hpp -- a tap of Caps Lock as our own input, with the user's held modifiers lifted
// around it so that the system sees a plain Caps Lock. Any thread but the keyboard hook's.
#pragma once

namespace dravel_next::shell {

void tap_caps_lock_released();

}  // namespace dravel_next::shell
