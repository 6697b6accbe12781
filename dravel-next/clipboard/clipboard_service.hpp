// clipboard_service.hpp -- the clipboard service: the store of clipboard entries (the system's
// last content and the keymap's slots) with its copy target, the task that files every clipboard
// snapshot under that target, and the copy, paste and restore steps of the clipboard actions.
// Tasks of the shell's runtime; the storing lock and the channels may be used from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <string>

#include "dravel-next/clipboard/clipboard_reader.hpp"
#include "dravel-next/clipboard/clipboard_snapshot.hpp"
#include "velto-lib/async/broadcast.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/async/rw_lock.hpp"

namespace dravel_next::services {

using structs::ClipboardError;
using velto_lib::async::Task;

struct ClipboardKey {
    enum class Kind : std::uint8_t { System, Extra, Temp };
    Kind kind = Kind::System;
    std::string slot;  // for Extra

    [[nodiscard]] static ClipboardKey system() { return {Kind::System, {}}; }
    [[nodiscard]] static ClipboardKey extra(std::string slot) {
        return {Kind::Extra, std::move(slot)};
    }
    friend auto operator<=>(const ClipboardKey&, const ClipboardKey&) = default;
};
// `System`, `Extra("1")`, `Temp`.
[[nodiscard]] std::string debug_form(const ClipboardKey& key);

// A stored entry is the snapshot that was filed, shared with the channel items that carried it.
using ClipEntry = SharedClipboardSnapshot;

// The item of clip_data_channel: the key a snapshot was taken for and the snapshot.
struct ClipData {
    ClipboardKey key;
    SharedClipboardSnapshot snapshot;
};

struct ClipboardStore {
    ClipboardKey copy_target = ClipboardKey::system();
    std::map<ClipboardKey, ClipEntry> entries;  // only ever replaced, never removed
};

// The process-wide store, created on first use. Held only briefly, never across a wait.
[[nodiscard]] velto_lib::async::RwLock<ClipboardStore>& clipboard_store();

inline constexpr std::size_t CLIP_DATA_CAPACITY = 8;
[[nodiscard]] const velto_lib::async::BroadcastSender<ClipData>& clip_data_channel();

// Non-zero while the program writes the system clipboard itself: the task then files nothing.
// Every raise has its lower on every path.
extern std::atomic<std::uint8_t> storing_lock;

// The clipboard task: never returns. Spawned once on the shell's runtime.
Task<void> setup_multi_clipboard();

// Sends Ctrl+Insert (Ctrl+X for a cut) and has the next snapshot filed under `key`; with
// `restore`, first takes what the clipboard holds as the system's entry and puts it back
// afterwards. Timeout when nothing came within 100 ms;
// the slot then keeps the entry it had.
Task<std::expected<void, ClipboardError>> copy_executor(ClipboardKey key, bool cut, bool restore);

// Waits at most 100 ms for the next ClipData sent from now on.
Task<std::expected<void, ClipboardError>> wait_for_original_clip_data_be_handled();
// The same for a receiver taken before the change it waits for was caused.
Task<std::expected<void, ClipboardError>> wait_for_clip_data(
    velto_lib::async::BroadcastReceiver<ClipData> receiver);

// Puts the System entry back on the system clipboard (when there is one) and makes System the
// copy target again.
Task<void> restore_system_clipboard();

// Empties the system clipboard and writes every format of the entry; a format that cannot be
// set is logged and left out.
[[nodiscard]] std::expected<void, ClipboardError> write_clip_entry(const ClipEntry& entry);

// Takes what the clipboard holds as the system's entry, writes the slot's entry, sends
// Shift+Insert and restores the system clipboard.
Task<std::expected<void, ClipboardError>> paste(std::string slot);
// The same with only the slot's CF_UNICODETEXT.
Task<std::expected<void, ClipboardError>> paste_plain_text(std::string slot);

}  // namespace dravel_next::services
