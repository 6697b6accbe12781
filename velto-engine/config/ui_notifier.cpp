/*
 * Keeps one process-wide notifier behind a mutex; callers receive their own shared pointer, so
 * replacing it leaves an object already handed out alive.
 */
#include "velto-engine/config/ui_notifier.hpp"

#include <mutex>
#include <utility>

namespace velto_engine::config {
namespace {

std::mutex ui_mutex;
std::shared_ptr<UiNotifier> ui_instance;

}  // namespace

void set_ui_notifier(std::shared_ptr<UiNotifier> notifier) {
    std::lock_guard lock(ui_mutex);
    ui_instance = std::move(notifier);
}

std::shared_ptr<UiNotifier> ui_notifier() {
    std::lock_guard lock(ui_mutex);
    return ui_instance;
}

}  // namespace velto_engine::config
