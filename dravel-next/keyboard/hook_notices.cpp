#include "dravel-next/keyboard/hook_notices.hpp"

#include <string>
#include <thread>
#include <utility>

#include "dravel-next/startup/shell_runtime.hpp"
#include "velto-engine/config/config_notifications.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::services {
namespace {

constexpr const char* HOOK_NOTICES_TARGET = "dravel_next::services::hook_notices";

namespace ie = velto_engine::input_engine;
namespace bir = velto_engine::socket_server::built_in_request;

}  // namespace

HookNotices::~HookNotices() {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    wake();
    thread_.join();
}

void HookNotices::start() {
    std::call_once(started_, [this] { thread_ = std::thread([this] { run(); }); });
}

void HookNotices::use_keymap(std::shared_ptr<const ie::CompiledKeymap> keymap) noexcept {
    keymap_ = std::move(keymap);
}

HookNotices::Notice* HookNotices::claim() noexcept {
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    if (written - read_.load(std::memory_order_acquire) >= CAPACITY) {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return &ring_[written % CAPACITY];
}

void HookNotices::commit() noexcept {
    written_.fetch_add(1, std::memory_order_release);
    wake();
}

// The signal moves first; a publisher that set `sleeping_` before that reads the new signal
// under the lock or is waiting, and the notify under the lock reaches it either way. While the
// publisher works, `sleeping_` is clear and a writer takes no lock.
void HookNotices::wake() noexcept {
    signal_.fetch_add(1, std::memory_order_seq_cst);
    if (!sleeping_.load(std::memory_order_seq_cst)) return;
    std::lock_guard lock(mutex_);
    wake_.notify_one();
}

void HookNotices::post_layers(const ie::LayerStackSnapshot& stack) noexcept {
    Notice* notice = claim();
    if (!notice) return;
    notice->kind = Notice::Kind::layers;
    notice->keymap = keymap_;
    notice->stack = stack;
    commit();
}

void HookNotices::post_progress(const ie::SequenceProgress& progress,
                                const bir::ForegroundGeometry& geometry) noexcept {
    Notice* notice = claim();
    if (!notice) return;
    notice->kind = Notice::Kind::progress;
    notice->keymap = keymap_;
    notice->progress = progress;
    notice->geometry = geometry;
    commit();
}

void HookNotices::post_window(std::string_view label) noexcept {
    Notice* notice = claim();
    if (!notice) return;
    notice->kind = Notice::Kind::window;
    notice->window = label;
    commit();
}

void HookNotices::publish(Notice& notice) {
    switch (notice.kind) {
        case Notice::Kind::layers:
            velto_engine::config::notify_layer_changed(notice.stack.ids(),
                                                       std::string(notice.stack.active_name()));
            return;
        case Notice::Kind::progress:
            bir::emit_key_sequence_progress(ie::to_key_sequence_progress(notice.progress),
                                            notice.geometry);
            return;
        case Notice::Kind::window:
            // Queued here, in the order of the keys that asked.
            (void)bir::post_window_activate(std::string(notice.window),
                                            velto_lib::json::Json(nullptr));
            return;
    }
}

void HookNotices::run() {
    std::uint64_t read = read_.load(std::memory_order_relaxed);
    std::uint64_t signal = 0;
    while (!stopping_.load()) {
        const std::uint64_t written = written_.load(std::memory_order_acquire);
        if (const std::uint64_t dropped = dropped_.exchange(0); dropped > 0) {
            VLOG_WARN(HOOK_NOTICES_TARGET,
                      "{} layer or key-sequence notices dropped: the ring was full", dropped);
        }
        for (; read < written; ++read) {
            Notice& notice = ring_[read % CAPACITY];
            try {
                publish(notice);
            } catch (const std::exception& e) {
                VLOG_ERROR(HOOK_NOTICES_TARGET, "publishing a hook notice failed: {}", e.what());
            }
            // The last holder of a replaced keymap frees it here, off the hook thread.
            notice.keymap.reset();
            read_.store(read + 1, std::memory_order_release);
        }
        // A notice committed since `written` was read has moved the signal past this value.
        {
            std::unique_lock lock(mutex_);
            sleeping_.store(true, std::memory_order_seq_cst);
            wake_.wait(lock, [&] { return signal_.load(std::memory_order_seq_cst) != signal; });
            sleeping_.store(false, std::memory_order_relaxed);
        }
        signal = signal_.load(std::memory_order_acquire);
    }
}

HookNotices& hook_notices() {
    // Never destroyed: its thread runs until the process ends.
    static HookNotices* notices = new HookNotices();
    return *notices;
}

}  // namespace dravel_next::services
