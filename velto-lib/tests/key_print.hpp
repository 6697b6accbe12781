// key_print.hpp -- readable key codes in test failures.
#pragma once

#include <ostream>

#include "velto-lib/key/virtual_key.hpp"

namespace velto_lib::key {

inline void PrintTo(VirtualKey key, std::ostream* os) {
    *os << enumerator_name(key) << " (" << code(key) << ")";
}

}  // namespace velto_lib::key
