/*
 * Lets tests run actions against a simulated desktop, with threads standing for the rest of the
 * system. SimEditor plays the program in front, answering copy, cut and paste keys from its own
 * hook, while ActionSim runs the observer on the desk. A clipboard change travels from the desk
 * through the observer and the snapshot channel to the clipboard task, which files it in the store
 * that entry reads. The store, the task and its runtime are shared by the process, so each
 * ActionSim resets the store before its observer starts.
 */
#include "action_sim_support.hpp"

#include <stdexcept>

#include "dravel-next/clipboard/clipboard_reader.hpp"
#include "dravel-next/clipboard/clipboard_service.hpp"
#include "dravel-next/dispatch/action_dispatch.hpp"
#include "dravel-next/observer/windows_event_observer.hpp"
#include "hook_sim_support.hpp"
#include "velto-engine/clipboard_monitor/clipboard_gate.hpp"
#include "velto-lib/async/broadcast.hpp"
#include "velto-lib/async/time.hpp"

namespace dravel_next::testing {
namespace {

constexpr std::uint16_t vk_shift = 0x10;
constexpr std::uint16_t vk_control = 0x11;
constexpr std::uint16_t vk_insert = 0x2D;
constexpr std::uint16_t vk_x = 'X';

// With Alt held, Windows reports a press as a system key message, so both kinds count as down.
bool is_down(const velto_os::KeyEvent& e) {
    return e.message == velto_os::KeyMessage::key_down ||
           e.message == velto_os::KeyMessage::sys_key_down;
}

// Polls `done` every millisecond for at most two seconds.
template <typename F>
bool eventually(F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

// Widens each ASCII character to two bytes, low byte first, and ends with a zero pair, as the
// Unicode text format wants: "ab" becomes 61 00 62 00 00 00.
std::vector<std::byte> unicode_text(std::string_view ascii) {
    std::vector<std::byte> out;
    for (const char c : ascii) {
        out.push_back(static_cast<std::byte>(c));
        out.push_back(std::byte{0});
    }
    out.push_back(std::byte{0});
    out.push_back(std::byte{0});
    return out;
}

// The reverse for ASCII text: it keeps the low byte of each pair and stops at the first zero pair
// or at the end. A single byte left over at the end is not read.
std::string text_of(const std::vector<std::byte>& bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes[i] == std::byte{0} && bytes[i + 1] == std::byte{0}) break;
        out.push_back(static_cast<char>(bytes[i]));
    }
    return out;
}

// Adds no terminator, unlike unicode_text, so the size is that of the text.
std::vector<std::byte> bytes_of(std::string_view text) {
    std::vector<std::byte> out;
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
    return out;
}

SimEditor::SimEditor(velto_os::sim::SimDesktop& desk) : desk_(desk) {
    std::promise<velto_os::ThreadId> started;
    auto id = started.get_future();
    thread_ = std::thread([this, &started] {
        // A low-level keyboard hook is called on the thread that installed it, through that
        // thread's message loop, so installing, looping and uninstalling all happen here.
        const auto installed = desk_.keyboard_hook().install(*this);
        // Sent only after the hook is installed: once the constructor has its id, keys already
        // reach the editor, and the destructor knows which loop to end.
        started.set_value(desk_.message_loop().current_thread());
        desk_.message_loop().run([](velto_os::TimerId) {});
        if (installed) (void)desk_.keyboard_hook().uninstall(*installed);
    });
    thread_id_ = id.get();
}

SimEditor::~SimEditor() {
    (void)desk_.message_loop().post_quit(thread_id_);
    // The thread uses this object's members, so it has to end before they are destroyed.
    thread_.join();
}

void SimEditor::select(ClipboardFormats selection) {
    const std::lock_guard lock(mutex_);
    selection_ = std::move(selection);
    // A new selection has not been cut yet, whatever happened to the one before.
    cut_ = false;
}

void SimEditor::before_answer(std::function<void()> hook) {
    const std::lock_guard lock(mutex_);
    before_answer_ = std::move(hook);
}

std::vector<std::string> SimEditor::pasted() const {
    const std::lock_guard lock(mutex_);
    return pasted_;
}

bool SimEditor::selection_cut() const {
    const std::lock_guard lock(mutex_);
    return cut_;
}

void SimEditor::put_selection() {
    ClipboardFormats selection;
    std::function<void()> hook;
    {
        // Selection and hook are copied out and the lock released, so the hook may itself call
        // select or pasted without meeting a lock held by its caller.
        const std::lock_guard lock(mutex_);
        selection = selection_;
        hook = before_answer_;
    }
    // With nothing selected the clipboard keeps its content and the hook is not called.
    if (selection.empty()) return;
    if (hook) hook();
    auto& clipboard = desk_.clipboard();
    if (!clipboard.open()) return;
    (void)clipboard.empty();
    for (const auto& [format, bytes] : selection) (void)clipboard.set(format, bytes);
    (void)clipboard.close();
}

velto_os::HookVerdict SimEditor::on_key_event(const velto_os::KeyEvent& event) noexcept {
    const bool down = is_down(event);
    // The generic and the left-hand codes both count, since injected strokes may carry either.
    if (event.vk == vk_control || event.vk == 0xA2) ctrl_ = down;
    if (event.vk == vk_shift || event.vk == 0xA0) shift_ = down;
    if (!down) return velto_os::HookVerdict::pass;
    // Ctrl with Insert or X is tested before Shift with Insert, so with both modifiers down Insert
    // copies.
    if (ctrl_ && (event.vk == vk_insert || event.vk == vk_x)) {
        put_selection();
        if (event.vk == vk_x) {
            const std::lock_guard lock(mutex_);
            cut_ = true;
        }
    } else if (shift_ && event.vk == vk_insert) {
        auto& clipboard = desk_.clipboard();
        std::string text;
        if (clipboard.open()) {
            const auto read = clipboard.read(velto_os::CLIPBOARD_UNICODETEXT, 1 << 20);
            if (read.status == velto_os::ClipboardReadStatus::read) text = text_of(read.bytes);
            (void)clipboard.close();
        }
        // Locked only after the clipboard work. A paste is noted even when the clipboard could not
        // be read, as an empty text, so the list's length counts the paste keys.
        const std::lock_guard lock(mutex_);
        pasted_.push_back(text);
    }
    return velto_os::HookVerdict::pass;
}

velto_lib::async::Runtime& clipboard_task_runtime() {
    // Never destroyed: at exit the snapshot channel goes away and wakes the task, which needs
    // its runtime's executor still alive.
    static velto_lib::async::Runtime* const runtime = [] {
        auto* made = new velto_lib::async::Runtime(2);
        // Spawned within the static's initialiser, so one clipboard task serves all the
        // simulations of the process.
        made->spawn("dravel_next::testing", services::setup_multi_clipboard());
        return made;
    }();
    return *runtime;
}

ActionSim::ActionSim() {
    // The state that outlives a simulation is put back first, before the observer runs and can act
    // on what an earlier test left behind.
    reset_keyboard_globals();
    services::storing_lock.store(0);
    velto_engine::clipboard_monitor::set_should_monitor_clipboard(true);
    velto_engine::clipboard_monitor::set_keymap_uses_clipboard(false);
    run([]() -> velto_lib::async::Task<void> {
        auto store = co_await services::clipboard_store().write();
        *store = services::ClipboardStore{};
    }());
    std::promise<velto_os::ThreadId> started;
    // The observer's thread id is awaited because the destructor needs it to end that thread's
    // loop.
    auto id = started.get_future();
    observer_ = std::thread([this, &started] {
        started.set_value(desk.message_loop().current_thread());
        services::ObserverLinks links;
        links.read_clipboard = [this]() -> std::expected<services::ClipboardSnapshot, std::string> {
            auto snapshot = structs::from_memory(desk.clipboard());
            if (!snapshot) return std::unexpected(structs::debug_form(snapshot.error()));
            return std::move(*snapshot);
        };
        services::run_windows_events_observer(
            services::ObserverPlatform{desk.observer_window(), desk.message_loop(), desk.windows(),
                                       desk.processes(), layout},
            std::move(links));
    });
    observer_id_ = id.get();
    // Both ends must be ready: the observer registered on the desk, and the clipboard task
    // listening on the snapshot channel. A snapshot sent before anything listens would reach
    // nobody, and the test would miss its first copy.
    if (!eventually([&] {
            return desk.observer_count() == 1 &&
                   services::clipboard_snapshot_channel().receiver_count() > 0;
        }))
        throw std::runtime_error("the observer or the clipboard task did not start");
}

ActionSim::~ActionSim() {
    (void)desk.message_loop().post_quit(observer_id_);
    // The observer's links and platform refer to this object and its desk, so the thread has to be
    // finished before they go.
    observer_.join();
    velto_engine::clipboard_monitor::set_should_monitor_clipboard(false);
}

// The text is a JSON list whose elements become the action's parameters: "[[0, []]]" gives one
// parameter, the step [0, []].
services::ActionResult ActionSim::dispatch(std::string name, std::string params_json) {
    auto params = velto_lib::json::Json::parse(params_json);
    std::vector<velto_lib::json::Json> list(params.begin(), params.end());
    return run(services::dispatch_action(std::move(name), std::move(list)));
}

void ActionSim::other_program_copies(const ClipboardFormats& formats) {
    auto& clipboard = desk.clipboard();
    // The service's item for this very change is waited for: the store may already hold the same
    // formats from before, and a change still on its way would be filed under the next copy's slot.
    auto filed = services::clip_data_channel().subscribe();
    if (!clipboard.open()) throw std::runtime_error("clipboard busy");
    (void)clipboard.empty();
    for (const auto& [format, bytes] : formats) (void)clipboard.set(format, bytes);
    (void)clipboard.close();
    // Items with other formats are passed over, and each wait has its own nine seconds, not the
    // loop as a whole. The receiver and the expected formats are parameters, so they live in the
    // coroutine's frame.
    const bool seen = run([](velto_lib::async::BroadcastReceiver<services::ClipData> receiver,
                             ClipboardFormats expected) -> velto_lib::async::Task<bool> {
        for (;;) {
            auto item =
                co_await velto_lib::async::timeout(std::chrono::seconds(9), receiver.recv());
            if (!item) co_return false;
            if (*item && (**item).snapshot->formats == expected) co_return true;
        }
    }(std::move(filed), formats));
    // The announcement alone is not enough: the store has to hold the same formats under the
    // system key, as later steps read them from there.
    if (!seen || entry(services::ClipboardKey::system()) != formats)
        throw std::runtime_error("the clipboard change was not stored");
}

// The formats are copied while the read guard is held, so the result stays valid after later
// changes. An absent slot gives no value, which differs from a slot with an empty list.
std::optional<ClipboardFormats> ActionSim::entry(const services::ClipboardKey& key) {
    return run(
        [](services::ClipboardKey k) -> velto_lib::async::Task<std::optional<ClipboardFormats>> {
            auto store = co_await services::clipboard_store().read();
            const auto it = store->entries.find(k);
            if (it == store->entries.end()) co_return std::nullopt;
            co_return it->second->formats;
        }(key));
}

void ActionSim::put_entry(const services::ClipboardKey& key, ClipboardFormats formats) {
    run([](services::ClipboardKey k, ClipboardFormats f) -> velto_lib::async::Task<void> {
        auto store = co_await services::clipboard_store().write();
        // Replaces the slot's pointer and leaves the old snapshot unchanged, so a reader that
        // still holds it keeps its content. Neither the desk's clipboard nor the observer takes
        // part.
        store->entries.insert_or_assign(
            k, std::make_shared<const services::ClipboardSnapshot>(
                   services::ClipboardSnapshot{"put-by-test", std::move(f)}));
    }(key, std::move(formats)));
}

// Waits up to two seconds for the desk to settle, so that strokes still under way are included,
// then empties the record: each call gives what came since the one before.
std::vector<velto_os::KeyStroke> ActionSim::take_keys() {
    (void)desk.wait_idle(std::chrono::milliseconds(2000));
    std::vector<velto_os::KeyStroke> out;
    for (const auto& e : desk.system_keys())
        out.push_back({static_cast<std::uint16_t>(e.vk), !is_down(e)});
    desk.clear_system_inputs();
    return out;
}

// Windows numbers registered formats at run time and gives the same number for the same name, so
// tests ask for it instead of writing a constant.
std::uint32_t ActionSim::html_format() {
    return *desk.clipboard().register_format("HTML Format");
}

}  // namespace dravel_next::testing
