#include "velto-lib/async/broadcast.hpp"

namespace velto_lib::async {

std::string_view name(RecvError::Kind kind) {
    switch (kind) {
        case RecvError::Kind::closed:
            return "closed";
        case RecvError::Kind::lagged:
            return "lagged";
    }
    return "?";
}

}  // namespace velto_lib::async
