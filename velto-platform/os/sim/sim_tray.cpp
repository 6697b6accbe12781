/*
 * Runs a tray message loop over an in-memory queue and keeps what the icon and menu show as plain
 * data. `create` must come first, since wake-ups and clicks are dropped while there is no window.
 * Other threads queue messages and signal a condition variable; `run` takes them one at a time and
 * calls the handler on its own thread until `end` supplies the exit code.
 */
#include "velto-platform/os/sim/sim_tray.hpp"

namespace velto_os {

std::string_view name(TrayIconEvent event) {
    switch (event) {
        case TrayIconEvent::left_click:
            return "LeftClick";
        case TrayIconEvent::right_click:
            return "RightClick";
        case TrayIconEvent::double_click:
            return "DoubleClick";
    }
    return "?";
}

}  // namespace velto_os

namespace velto_os::sim {

std::expected<void, OsError> SimTray::create() {
    const std::lock_guard lock(mutex_);
    window_ = true;
    return {};
}

bool SimTray::post_wake() {
    const std::lock_guard lock(mutex_);
    if (!window_) return false;
    // Wake-ups are not merged: two calls queue two messages and lead to two `on_wake` calls unless
    // the loop ends first.
    queue_.emplace_back(std::monostate{});
    arrived_.notify_all();
    return true;
}

void SimTray::push(Message message) {
    const std::lock_guard lock(mutex_);
    if (!window_) return;
    queue_.push_back(std::move(message));
    arrived_.notify_all();
}

int SimTray::run(TrayLoopHandler& handler) {
    // Called before the lock is taken, so the handler can create the window and add the icon from
    // here.
    handler.on_start();
    std::unique_lock lock(mutex_);
    for (;;) {
        if (ended_) break;
        arrived_.wait(lock, [&] { return ended_ || !queue_.empty(); });
        // The end takes priority over waiting messages: if a handler calls `end` with two more
        // queued, neither is delivered.
        if (ended_) break;
        Message message = std::move(queue_.front());
        queue_.pop_front();
        // Handlers run unlocked because they may call back into the tray, for example `set_menu`
        // or `end`, which lock the same non-recursive mutex.
        lock.unlock();
        if (std::holds_alternative<std::monostate>(message)) {
            handler.on_wake();
        } else if (auto* id = std::get_if<std::string>(&message)) {
            handler.on_menu_click(*id);
        } else {
            handler.on_icon_event(std::get<TrayIconEvent>(message));
        }
        lock.lock();
    }
    // Messages arriving after the loop are refused, and leftovers are discarded.
    window_ = false;
    queue_.clear();
    return *ended_;
}

void SimTray::end(int exit_code) {
    const std::lock_guard lock(mutex_);
    ended_ = exit_code;
    arrived_.notify_all();
}

std::expected<void, OsError> SimTray::add_icon(std::string_view tooltip, const TrayImage& image) {
    const std::lock_guard lock(mutex_);
    view_.icon = true;
    view_.tooltip = std::string(tooltip);
    view_.image = image;
    return {};
}

std::expected<void, OsError> SimTray::set_icon_image(const TrayImage& image) {
    const std::lock_guard lock(mutex_);
    // An icon must have been added first; the menu has no such condition.
    if (!view_.icon) return std::unexpected(OsError("no icon"));
    view_.image = image;
    return {};
}

std::expected<void, OsError> SimTray::set_tooltip(std::string_view tooltip) {
    const std::lock_guard lock(mutex_);
    if (!view_.icon) return std::unexpected(OsError("no icon"));
    view_.tooltip = std::string(tooltip);
    return {};
}

void SimTray::remove_icon() {
    const std::lock_guard lock(mutex_);
    // The tooltip, image and menu stay readable in `view`.
    view_.icon = false;
}

std::expected<void, OsError> SimTray::set_menu(const std::vector<TrayMenuEntry>& entries) {
    const std::lock_guard lock(mutex_);
    view_.menu = entries;
    return {};
}

bool SimTray::click_title(std::string_view title) {
    std::optional<std::string> id;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& entry : view_.menu) {
            // With duplicate titles the last entry wins.
            if (!entry.separator && entry.text == title) id = entry.id;
        }
    }
    if (!id) return false;
    // Done outside the block above because `push` takes the mutex itself. The true result below
    // means an entry matched, even if the window is gone and the click was dropped.
    push(std::move(*id));
    return true;
}

void SimTray::click_id(std::string id) {
    push(std::move(id));
}

void SimTray::destroy_window() {
    const std::lock_guard lock(mutex_);
    // The loop keeps running and still delivers what is already queued.
    window_ = false;
}

SimTray::View SimTray::view() const {
    const std::lock_guard lock(mutex_);
    return view_;
}

SimTray& shared_tray() {
    static auto* tray = new SimTray;  // never destroyed: the loop may still run at exit
    return *tray;
}

}  // namespace velto_os::sim
