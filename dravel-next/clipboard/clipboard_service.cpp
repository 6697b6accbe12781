#include "dravel-next/clipboard/clipboard_service.hpp"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <optional>
#include <utility>

#include "dravel-next/dispatch/action_platform.hpp"
#include "dravel-next/keyboard/keyboard_events_handler.hpp"
#include "velto-engine/clipboard_monitor/clipboard_gate.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::services {
namespace {

namespace asio = boost::asio;
using velto_lib::async::BroadcastReceiver;
using velto_lib::async::RecvError;
using Kind = ClipboardError::Kind;

constexpr const char* CLIPBOARD_SERVICE_TARGET = "dravel_next::services::multi_clipboard_win";
constexpr const char* STRUCTS_TARGET = "dravel_next::structs::clipboard";

constexpr std::uint16_t vk_shift = 0x10;
constexpr std::uint16_t vk_control = 0x11;
constexpr std::uint16_t vk_insert = 0x2D;
constexpr std::uint16_t vk_x = 'X';

// How long the service waits for the clipboard change that a copy or its own write caused.
constexpr std::chrono::milliseconds CLIP_DATA_WAIT{100};
// Time the target program gets to read the clipboard after the paste chord.
constexpr std::chrono::milliseconds PASTE_READ_PAUSE{100};

// One raise of the storing lock, lowered however the holder ends.
class StoringLockHold {
  public:
    StoringLockHold() { storing_lock.fetch_add(1); }
    ~StoringLockHold() { storing_lock.fetch_sub(1); }
    StoringLockHold(const StoringLockHold&) = delete;
    StoringLockHold& operator=(const StoringLockHold&) = delete;
};

Task<void> send_copy_chord(bool cut) {
    release_and_store_modifiers_holding();
    send_chord(cut ? vk_x : vk_insert, vk_control);
    restore_modifiers_holding();
    co_return;
}

void send_paste_chord() {
    release_and_store_modifiers_holding();
    send_chord(vk_insert, vk_shift);
    restore_modifiers_holding();
}

// Closes the clipboard on a failure path after it was opened; the first error is the answer.
ClipboardError closing(velto_os::Clipboard& clipboard, const velto_os::OsError& error) {
    (void)clipboard.close();
    return ClipboardError::system_api(error);
}

// Opens the clipboard without an owner and empties it; closed again when emptying fails.
std::expected<void, ClipboardError> open_emptied(velto_os::Clipboard& clipboard) {
    if (auto opened = clipboard.open(); !opened)
        return std::unexpected(ClipboardError::system_api(opened.error()));
    if (auto emptied = clipboard.empty(); !emptied)
        return std::unexpected(closing(clipboard, emptied.error()));
    return {};
}

std::expected<void, ClipboardError> write_plain_text(const ClipEntry& entry) {
    velto_os::Clipboard& clipboard = action_platform().clipboard;
    if (auto ready = open_emptied(clipboard); !ready) return ready;
    const auto text = entry->formats.find(velto_os::CLIPBOARD_UNICODETEXT);
    if (text == entry->formats.end()) {
        VLOG_DEBUG(STRUCTS_TARGET, "plain text data doesnt exist");
    } else if (auto set = clipboard.set(velto_os::CLIPBOARD_UNICODETEXT, text->second); !set) {
        return std::unexpected(closing(clipboard, set.error()));
    }
    if (auto closed = clipboard.close(); !closed)
        return std::unexpected(ClipboardError::system_api(closed.error()));
    return {};
}

// What the system clipboard holds now, in every format the snapshot reader keeps, becomes the
// System entry that the restore after a copy or paste puts back. The clipboard task files only
// changes it sees while monitoring is on, so without this a content from before the engine
// started (or from while monitoring was off) would be lost to the first slot action.
Task<void> save_system_clipboard() {
    auto snapshot = structs::from_memory(action_platform().clipboard);
    if (!snapshot) {
        VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET,
                   "save system clipboard failed, the last one seen is kept: {}",
                   structs::debug_form(snapshot.error()));
        co_return;
    }
    auto store = co_await clipboard_store().write();
    store->entries.insert_or_assign(
        ClipboardKey::system(), std::make_shared<const ClipboardSnapshot>(std::move(*snapshot)));
}

// The common road of both pastes once the system clipboard holds what is to be pasted.
Task<void> confirm_chord_and_restore(BroadcastReceiver<ClipData> receiver, const char* send_text) {
    if (auto confirmed = co_await wait_for_clip_data(std::move(receiver)); !confirmed) {
        VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "copy clip data to memory failed: {}",
                   structs::debug_form(confirmed.error()));
    } else {
        VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "{}", send_text);
        send_paste_chord();
        co_await velto_lib::async::sleep_for(PASTE_READ_PAUSE);
    }
    co_await restore_system_clipboard();
}

struct PasteTexts {
    const char* start;
    const char* lock_on;
    const char* send;
};

Task<std::expected<void, ClipboardError>> paste_with(
    std::string slot, const PasteTexts& texts,
    std::expected<void, ClipboardError> (*write)(const ClipEntry&)) {
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "{}", texts.start);
    if (storing_lock.load() != 0) {
        VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "{}", texts.lock_on);
        co_return std::unexpected(ClipboardError{Kind::ClipboardInUse, {}});
    }
    // Held from the save on: a snapshot the observer hands in late (one taken while an earlier
    // write had the clipboard emptied) must not replace what was saved before it is given back.
    const StoringLockHold hold;
    co_await save_system_clipboard();
    std::optional<velto_lib::async::RwLock<ClipboardStore>::ReadGuard> store(
        co_await clipboard_store().read());
    const auto found = (*store)->entries.find(ClipboardKey::extra(std::move(slot)));
    if (found == (*store)->entries.end()) {
        VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "clipboard data not found");
        co_return std::unexpected(ClipboardError{Kind::DataNotExists, {}});
    }
    // Subscribed before the write, so the change it causes cannot slip past the wait.
    auto receiver = clip_data_channel().subscribe();
    const auto written = write(found->second);
    store.reset();
    if (!written) {
        // A chord now would paste whatever the clipboard held before; put the user's content back.
        co_await restore_system_clipboard();
        co_return std::unexpected(written.error());
    }
    co_await confirm_chord_and_restore(std::move(receiver), texts.send);
    co_return std::expected<void, ClipboardError>{};
}

}  // namespace

std::atomic<std::uint8_t> storing_lock{0};

std::string debug_form(const ClipboardKey& key) {
    switch (key.kind) {
        case ClipboardKey::Kind::System:
            return "System";
        case ClipboardKey::Kind::Extra:
            return fmt::format("Extra({:?})", key.slot);
        case ClipboardKey::Kind::Temp:
            return "Temp";
    }
    return "System";
}

velto_lib::async::RwLock<ClipboardStore>& clipboard_store() {
    static velto_lib::async::RwLock<ClipboardStore> store;
    return store;
}

const velto_lib::async::BroadcastSender<ClipData>& clip_data_channel() {
    static const auto sender = velto_lib::async::broadcast<ClipData>(CLIP_DATA_CAPACITY).first;
    return sender;
}

Task<void> setup_multi_clipboard() {
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "multi_clipboard_win setup START");
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "observe_to_handle_original_clip_data START");
    auto snapshots = clipboard_snapshot_channel().subscribe();
    for (;;) {
        auto snapshot = co_await snapshots.recv();
        if (!snapshot) {
            VLOG_ERROR(CLIPBOARD_SERVICE_TARGET, "observe_to_handle_original_clip_data error: {}",
                       velto_lib::async::display(snapshot.error()));
            // The senders live as long as the process; a closed channel never reopens.
            if (snapshot.error().kind == RecvError::Kind::closed) co_return;
            continue;
        }
        if (!velto_engine::clipboard_monitor::should_monitor_clipboard()) {
            VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET,
                       "observe_to_handle_original_clip_data: clipboard monitoring is disabled, "
                       "skipping");
            continue;
        }
        auto store = co_await clipboard_store().write();
        ClipData data{store->copy_target, *snapshot};
        if (storing_lock.load() != 0) {
            VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET,
                       "observe_to_handle_original_clip_data: storing lock is on, just send the "
                       "event directly");
        } else {
            store->entries.insert_or_assign(store->copy_target, *snapshot);
        }
        (void)clip_data_channel().send(std::move(data));
    }
}

Task<std::expected<void, ClipboardError>> copy_executor(ClipboardKey key, bool cut, bool restore) {
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "copy START, type: {}", debug_form(key));
    if (restore) co_await save_system_clipboard();
    std::optional<ClipEntry> before;
    {
        auto store = co_await clipboard_store().write();
        if (const auto it = store->entries.find(key); it != store->entries.end())
            before = it->second;
        store->copy_target = key;
    }
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "copy_executor 1");
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "send key event to copy");
    auto receiver = clip_data_channel().subscribe();
    asio::co_spawn(co_await asio::this_coro::executor, send_copy_chord(cut),
                   [](std::exception_ptr e) {
                       if (e) velto_lib::async::report_task_failure(CLIPBOARD_SERVICE_TARGET, e);
                   });
    auto result = co_await wait_for_clip_data(std::move(receiver));
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "copy_executor 2");
    if (!result) {
        // A copy that failed leaves the slot as it was: a snapshot filed under it meanwhile is
        // taken back, and what arrives from now on is the system's.
        auto store = co_await clipboard_store().write();
        store->copy_target = ClipboardKey::system();
        if (before)
            store->entries.insert_or_assign(key, *before);
        else
            store->entries.erase(key);
    }
    if (restore) co_await restore_system_clipboard();
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "copy END");
    co_return result;
}

Task<std::expected<void, ClipboardError>> wait_for_original_clip_data_be_handled() {
    co_return co_await wait_for_clip_data(clip_data_channel().subscribe());
}

Task<std::expected<void, ClipboardError>> wait_for_clip_data(BroadcastReceiver<ClipData> receiver) {
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "wait_for_original_clip_data_be_handled 0");
    auto item = co_await velto_lib::async::timeout(CLIP_DATA_WAIT, receiver.recv());
    std::string failure;
    if (!item) {
        failure = "deadline has elapsed";
    } else if (!*item) {
        failure = velto_lib::async::display(item->error());
    } else {
        VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "clip data be handled");
        co_return std::expected<void, ClipboardError>{};
    }
    VLOG_WARN(CLIPBOARD_SERVICE_TARGET, "fail to wait for clipboard data stored -> {}", failure);
    co_return std::unexpected(ClipboardError{Kind::Timeout, {}});
}

Task<void> restore_system_clipboard() {
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "restore system clipboard START");
    {
        std::optional<velto_lib::async::RwLock<ClipboardStore>::ReadGuard> store(
            co_await clipboard_store().read());
        const auto found = (*store)->entries.find(ClipboardKey::system());
        if (found == (*store)->entries.end()) {
            VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "system clipboard data not found");
        } else {
            const StoringLockHold hold;
            auto receiver = clip_data_channel().subscribe();
            (void)write_clip_entry(found->second);
            store.reset();
            (void)co_await wait_for_clip_data(std::move(receiver));
        }
    }
    {
        auto store = co_await clipboard_store().write();
        store->copy_target = ClipboardKey::system();
    }
    VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "restore system clipboard END");
}

std::expected<void, ClipboardError> write_clip_entry(const ClipEntry& entry) {
    velto_os::Clipboard& clipboard = action_platform().clipboard;
    if (auto ready = open_emptied(clipboard); !ready) return ready;
    for (const auto& [format, bytes] : entry->formats) {
        if (auto set = clipboard.set(format, bytes); !set)
            VLOG_DEBUG(CLIPBOARD_SERVICE_TARGET, "write_clip_entry: format {} left out -> {}",
                       format, set.error().message);
    }
    if (auto closed = clipboard.close(); !closed)
        return std::unexpected(ClipboardError::system_api(closed.error()));
    return {};
}

Task<std::expected<void, ClipboardError>> paste(std::string slot) {
    static constexpr PasteTexts texts{"paste START", "paste: storing lock is on",
                                      "paste: send key event"};
    co_return co_await paste_with(std::move(slot), texts, &write_clip_entry);
}

Task<std::expected<void, ClipboardError>> paste_plain_text(std::string slot) {
    static constexpr PasteTexts texts{"paste_plain_text START",
                                      "paste_plain_text: storing lock is on",
                                      "paste_plain_text: send key event"};
    co_return co_await paste_with(std::move(slot), texts, &write_plain_text);
}

}  // namespace dravel_next::services
