/*
 * Keeps one process-wide result behind a shared mutex: a writer replaces it whole, and readers
 * copy it out side by side under a shared lock.
 */
#include "velto-engine/app/update_check_state.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace velto_engine::app {
namespace {
std::shared_mutex state_mutex;  // guards `state`
std::optional<velto_lib::json::Json> state;
}  // namespace

void set_update_check_result(velto_lib::json::Json result) {
    std::unique_lock lock(state_mutex);
    state = std::move(result);
}

std::optional<velto_lib::json::Json> update_check_result() {
    std::shared_lock lock(state_mutex);
    return state;
}

}  // namespace velto_engine::app
