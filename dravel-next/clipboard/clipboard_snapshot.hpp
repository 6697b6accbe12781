// clipboard_snapshot.hpp -- what the system clipboard held at one change, and the channel on which
// the observer thread hands every snapshot to the clipboard task. Any thread sends; each receiver
// is read by one task.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "velto-lib/async/broadcast.hpp"

namespace dravel_next::services {

struct ClipboardSnapshot {
    std::string id;
    // Clipboard format number -> the format's bytes.
    std::map<std::uint32_t, std::vector<std::byte>> formats;
    friend bool operator==(const ClipboardSnapshot&, const ClipboardSnapshot&) = default;
};

// Snapshots are shared, not copied: every receiver of the channel gets its own copy of the item,
// and a snapshot may hold megabytes.
using SharedClipboardSnapshot = std::shared_ptr<const ClipboardSnapshot>;

inline constexpr std::size_t CLIPBOARD_SNAPSHOT_CAPACITY = 8;

// The process-wide channel, created on first use. A send with no receiver drops the snapshot.
[[nodiscard]] const velto_lib::async::BroadcastSender<SharedClipboardSnapshot>&
clipboard_snapshot_channel();

}  // namespace dravel_next::services
