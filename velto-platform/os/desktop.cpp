/*
 * Bundles references to the four backends; the value owns none.
 */
#include "velto-platform/os/desktop.hpp"

namespace velto_os {

Desktop desktop() {
    return Desktop{windows(), monitors(), processes(), input_injector()};
}

}  // namespace velto_os
