// window_binding.hpp -- the window-binding service: the live table of window slots behind one
// async mutex, the save after a window is bound, and the task that keeps every slot's 2.x key
// sets in step with the active key scheme. Tasks only; the table is reached only under its mutex,
// and a save holds it until the database write has ended.
#pragma once

#include <cstdint>
#include <memory>

#include "velto-engine/db/sqlite_pool.hpp"
#include "velto-engine/event_emitter/event_emitter.hpp"
#include "velto-engine/key_action/window_binding_data.hpp"
#include "velto-lib/async/mutex.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_engine::key_action {

using WindowBindingTable = velto_lib::async::Mutex<WindowBindingData>;

class WindowBinding {
  public:
    // `pool` null: the process-wide key-value store, looked up at each save.
    explicit WindowBinding(WindowBindingData initial,
                           std::shared_ptr<db::SqlitePool> pool = nullptr);
    WindowBinding(const WindowBinding&) = delete;
    WindowBinding& operator=(const WindowBinding&) = delete;

    // The table; the dispatcher reads a slot's window and key sets under this lock.
    [[nodiscard]] WindowBindingTable& table() { return table_; }

    // Binds `window` to the slot (its key sets stay) and saves the whole table before the lock
    // is released. A failed save is only logged; the table keeps the window either way.
    velto_lib::async::Task<void> save_binding_data(Window window, std::uint64_t binding_id);

    // The service task: for each ActiveKeySchemeUpdated on `stream` (AppStatusChanged of the
    // internal bus, taken before the action controller starts) it updates the key sets under
    // the lock. Lost events are skipped; ends only when the bus closes.
    velto_lib::async::Task<void> handle_events(event_emitter::EventStream stream);

  private:
    WindowBindingTable table_;
    std::shared_ptr<db::SqlitePool> pool_;
};

// One key-scheme update of the table. With a map: every BindWindow / ActivateWindow setting whose
// first parameter is a non-negative JSON integer N sets slot N's binding / toggle key set (the
// slot is made, without a window, when missing); slots no setting names keep their key sets.
// Without a map (no active scheme): every key set is cleared, slots and windows stay.
void apply_active_key_scheme(WindowBindingData& data, const event_emitter::KeySet2ActionMap* map);

}  // namespace velto_engine::key_action
