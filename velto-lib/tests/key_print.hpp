// key_print.hpp -- readable key codes in test failures.
#pragma once

#include <ostream>

#include "velto-lib/key/key_set.hpp"
#include "velto-lib/key/virtual_key.hpp"

namespace velto_lib::key {

inline void PrintTo(VirtualKey key, std::ostream* os) {
    *os << enumerator_name(key) << " (" << code(key) << ")";
}

inline void PrintTo(const KeySet& set, std::ostream* os) {
    *os << fmt::format("{}", set);
}

}  // namespace velto_lib::key
