/*
 * Keeps the snapshot channel's sender in a function-local static, which C++ initialises once even
 * under concurrent first calls.
 */
#include "dravel-next/clipboard/clipboard_snapshot.hpp"

namespace dravel_next::services {

const velto_lib::async::BroadcastSender<SharedClipboardSnapshot>& clipboard_snapshot_channel() {
    static const auto sender =
        velto_lib::async::broadcast<SharedClipboardSnapshot>(CLIPBOARD_SNAPSHOT_CAPACITY).first;
    return sender;
}

}  // namespace dravel_next::services
