/*
 * Words a failed receive as text; the missed count appears only for a lag.
 */
#include "velto-lib/async/broadcast.hpp"

#include <string>

namespace velto_lib::async {

std::string_view name(RecvError::Kind kind) {
    switch (kind) {
        case RecvError::Kind::closed:
            return "closed";
        case RecvError::Kind::lagged:
            return "lagged";
    }
    // Reached only by a value that matches no enumerator, such as a cast integer.
    return "?";
}

std::string display(const RecvError& error) {
    if (error.kind == RecvError::Kind::lagged)
        return "channel lagged by " + std::to_string(error.missed);
    return "channel closed";
}

}  // namespace velto_lib::async
