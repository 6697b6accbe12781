// action_sim_support.hpp -- the triggered actions on a simulated desktop: the observer thread
// feeding clipboard snapshots, the clipboard task on a runtime of its own, and a foreground
// program that answers the copy, cut and paste chords through its own keyboard hook.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dravel-next/clipboard/clipboard_service.hpp"
#include "dravel-next/dispatch/action_error.hpp"
#include "dravel-next/dispatch/action_platform.hpp"
#include "dravel-next/keyboard/hook_platform.hpp"
#include "velto-lib/async/runtime.hpp"
#include "velto-lib/json/json.hpp"
#include "velto-platform/os/sim/sim_desktop.hpp"
#include "velto-platform/os/sim/sim_keyboard_layout.hpp"

namespace dravel_next::testing {

using velto_os::sim::ClipboardFormats;

// CF_UNICODETEXT bytes: UTF-16LE with its terminating NUL (ASCII texts only).
[[nodiscard]] std::vector<std::byte> unicode_text(std::string_view ascii);
// The ASCII text of CF_UNICODETEXT bytes, up to the NUL.
[[nodiscard]] std::string text_of(const std::vector<std::byte>& bytes);
[[nodiscard]] std::vector<std::byte> bytes_of(std::string_view text);

// A program in the foreground: Ctrl+Insert puts its selection on the clipboard, Ctrl+X does the
// same and clears the selection, Shift+Insert pastes the clipboard's CF_UNICODETEXT (an empty
// text when it has none). It watches the keys through a low-level hook on a thread of its own.
class SimEditor final : public velto_os::KeyEventHandler {
  public:
    explicit SimEditor(velto_os::sim::SimDesktop& desk);
    ~SimEditor() override;

    // What the copy chord puts on the clipboard; empty: the program ignores the chord.
    void select(ClipboardFormats selection);
    // Runs on the program's thread when it answers a copy chord, before it writes.
    void before_answer(std::function<void()> hook);
    [[nodiscard]] std::vector<std::string> pasted() const;
    [[nodiscard]] bool selection_cut() const;

    velto_os::HookVerdict on_key_event(const velto_os::KeyEvent& event) noexcept override;

  private:
    void put_selection();

    velto_os::sim::SimDesktop& desk_;
    mutable std::mutex mutex_;
    ClipboardFormats selection_;
    std::function<void()> before_answer_;
    std::vector<std::string> pasted_;
    bool cut_ = false;
    bool ctrl_ = false;
    bool shift_ = false;
    velto_os::ThreadId thread_id_ = 0;
    std::thread thread_;
};

// One runtime with one clipboard task for the whole test program, started on first use: a task
// destroyed with its runtime would leave its wait on the process-wide snapshot channel behind.
[[nodiscard]] velto_lib::async::Runtime& clipboard_task_runtime();

// The clipboard service running over a simulated desktop, monitoring on, the store empty.
struct ActionSim {
    ActionSim();
    ~ActionSim();

    // Runs a task on the runtime and waits for it (at most 10 s).
    template <typename T>
    T run(velto_lib::async::Task<T> task) {
        auto future = runtime.spawn_future(std::move(task));
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            throw std::runtime_error("task did not end within 10 s");
        return future.get();
    }
    services::ActionResult dispatch(std::string name, std::string params_json);

    // Another program replaces the clipboard; returns once the service has taken it in.
    void other_program_copies(const ClipboardFormats& formats);
    // The entry stored under `key`, none when there is none.
    [[nodiscard]] std::optional<ClipboardFormats> entry(const services::ClipboardKey& key);
    void put_entry(const services::ClipboardKey& key, ClipboardFormats formats);
    // The key events that reached the system since the last call, as (vk, up).
    [[nodiscard]] std::vector<velto_os::KeyStroke> take_keys();
    [[nodiscard]] std::uint32_t html_format();

    velto_os::sim::SimDesktop desk;
    velto_os::sim::SimKeyboardLayout layout;
    services::ScopedHookPlatform hook_platform{services::HookPlatform{
        desk.keyboard_hook(), desk.message_loop(), desk.input_injector(), desk.clock(), layout}};
    services::ScopedActionPlatform action_platform{
        services::ActionPlatform{desk.clipboard(), desk.desktop()}};
    velto_lib::async::Runtime& runtime = clipboard_task_runtime();

  private:
    velto_os::ThreadId observer_id_ = 0;
    std::thread observer_;
};

}  // namespace dravel_next::testing
