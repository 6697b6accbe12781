// The real low-level hook, message loop, timer, SendInput and clipboard viewer, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "velto-platform/os/input_injector.hpp"
#include "velto-platform/os/keyboard_hook.hpp"
#include "velto-platform/os/message_loop.hpp"
#include "velto-platform/os/system_events.hpp"

namespace {

using namespace std::chrono_literals;
using velto_os::HookVerdict;
using velto_os::KeyEvent;

// Marks the strokes this test sends; the recorder ignores events without it.
constexpr std::uintptr_t MARKER = 0x44524156;
// Upper bound for each wait. A passing test goes on as soon as its condition holds.
constexpr auto LIMIT = 10s;

// Collects events from the hook thread; the test waits for them with a bound.
class Recorder : public velto_os::KeyEventHandler {
  public:
    // The default 0 matches no key of the batch, so such a recorder passes all of it on.
    explicit Recorder(std::uint32_t swallow_vk = 0) : swallow_vk_(swallow_vk) {}

    HookVerdict on_key_event(const KeyEvent& event) noexcept override {
        // Only our own batch: the desktop may deliver other keys meanwhile.
        if (event.extra_info != MARKER) return HookVerdict::pass;
        {
            // The lock ends with this block, so a waiter woken by the notify finds the mutex free
            // and the hook call returns quickly.
            const std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        changed_.notify_all();
        return event.vk == swallow_vk_ ? HookVerdict::swallow : HookVerdict::pass;
    }

    // The condition is tested before sleeping, so events that came earlier count too. The result
    // is false when the limit runs out first.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, LIMIT, [&] { return events_.size() >= count; });
    }

    // Hands out a copy made under the lock, because the hook thread may still be adding events.
    std::vector<KeyEvent> events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    const std::uint32_t swallow_vk_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<KeyEvent> events_;
};

// A thread that installs a hook and runs its message loop with a 10 ms timer.
class HookThread {
  public:
    // Blocks until the new thread has reported, so after construction the hook is either in place
    // or `ok` is false. The recorder is used by reference and must outlive this object.
    explicit HookThread(Recorder& recorder) {
        std::promise<bool> installed;
        thread_ = std::thread([&] {
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
            thread_id_ = velto_os::message_loop().current_thread();
            // Windows calls a low-level hook on the thread that installed it, through its message
            // loop, so the install and `run` belong on the same thread.
            auto hook = velto_os::keyboard_hook().install(recorder);
            auto timer = velto_os::message_loop().start_timer(10ms);
            // Set for success and failure alike and before the early return, so the constructor's
            // `get` comes back in both cases. The thread id is written earlier and can be read
            // after it.
            installed.set_value(hook.has_value() && timer.has_value());
            if (!hook || !timer) return;
            velto_os::message_loop().run([this](velto_os::TimerId) { ticks_.fetch_add(1); });
            (void)velto_os::message_loop().stop_timer(*timer);
            // Runs on the installing thread once the quit has ended the loop.
            unhooked_ = velto_os::keyboard_hook().uninstall(*hook).has_value();
        });
        ok_ = installed.get_future().get();
    }
    // A std::thread that is still joinable when destroyed ends the program, so a test that leaves
    // early on a failed assertion is stopped here. After an explicit `stop` there is nothing left
    // to join.
    ~HookThread() {
        if (thread_.joinable()) stop();
    }

    [[nodiscard]] bool ok() const { return ok_; }
    [[nodiscard]] int ticks() const { return ticks_.load(); }
    // May be called once, since a second join would throw. The join comes before the read of
    // `unhooked_`, which is a plain bool written by the other thread.
    bool stop() {
        (void)velto_os::message_loop().post_quit(thread_id_);
        thread_.join();
        return unhooked_;
    }

  private:
    // Started in the constructor's body, when the members below already have their initial values;
    // the thread writes to several of them.
    std::thread thread_;
    velto_os::ThreadId thread_id_ = 0;
    // Atomic because a test reads it while the loop is still counting.
    std::atomic<int> ticks_{0};
    bool ok_ = false;
    bool unhooked_ = false;
};

TEST(Win32KeyboardHook, InjectedBatchArrivesMarkedAndASwallowedKeyStopsTheChain) {
    Recorder older;
    HookThread older_thread(older);
    ASSERT_TRUE(older_thread.ok());
    // The first hook is known to be in by now, so this one is the newest and is asked first.
    Recorder newer(/*swallow_vk=*/0x42);
    HookThread newer_thread(newer);
    ASSERT_TRUE(newer_thread.ok());

    // B is swallowed by the newer hook; C, after it, shows that the older one got all it will.
    const velto_os::KeyStroke batch[] = {{0x41, false}, {0x41, true},  {0x42, false},
                                         {0x42, true},  {0x43, false}, {0x43, true}};
    EXPECT_EQ(velto_os::input_injector().send_keys(batch, MARKER), 6u);

    ASSERT_TRUE(newer.wait_for(6));
    // Six strokes less the press and release of B.
    ASSERT_TRUE(older.wait_for(4));
    const auto seen = newer.events();
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].vk, batch[i].vk);
        EXPECT_EQ(seen[i].message,
                  batch[i].key_up ? velto_os::KeyMessage::key_up : velto_os::KeyMessage::key_down);
        // The direction is given twice, by the message and by a flag, and the two must agree.
        EXPECT_EQ((seen[i].flags & velto_os::KEY_FLAG_UP) != 0, batch[i].key_up);
        EXPECT_TRUE(seen[i].injected());
        EXPECT_EQ(seen[i].extra_info, MARKER);
    }
    std::vector<std::uint32_t> behind;
    for (const KeyEvent& e : older.events()) behind.push_back(e.vk);
    EXPECT_EQ(behind, (std::vector<std::uint32_t>{0x41, 0x41, 0x43, 0x43}));

    const auto until = std::chrono::steady_clock::now() + LIMIT;
    // The timer runs in real time, so the test polls for the first tick instead of expecting it at
    // once.
    while (newer_thread.ticks() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_GT(newer_thread.ticks(), 0) << "the 10 ms thread timer ticks in the loop";

    // True when the hook was still installed and its removal succeeded.
    EXPECT_TRUE(newer_thread.stop());
    EXPECT_TRUE(older_thread.stop());
}

TEST(Win32KeyboardHook, RemovedHookCannotBeRemovedAgain) {
    Recorder recorder;
    // Carried out of a thread that has ended by the time of the first removal; the second attempt
    // with the same value must report an error.
    velto_os::HookHandle handle = 0;
    std::thread([&] {
        auto hook = velto_os::keyboard_hook().install(recorder);
        ASSERT_TRUE(hook.has_value());
        handle = *hook;
    }).join();
    EXPECT_TRUE(velto_os::keyboard_hook().uninstall(handle).has_value());
    EXPECT_FALSE(velto_os::keyboard_hook().uninstall(handle).has_value());
}

TEST(Win32MessageLoop, QuitPostedBeforeTheLoopRunsEndsIt) {
    // Two promises fix the order: the thread gives its id, the test posts the quit, and `run`
    // starts after that.
    std::promise<velto_os::ThreadId> id;
    std::promise<bool> posted;
    std::atomic<bool> ended{false};
    std::thread loop([&] {
        // A fresh thread: nothing of USER has run on it before it gives its id.
        id.set_value(velto_os::message_loop().current_thread());
        if (!posted.get_future().get()) return;  // a lost quit would leave run waiting for good
        velto_os::message_loop().run([](velto_os::TimerId) {});
        ended.store(true);
    });
    const bool sent = velto_os::message_loop().post_quit(id.get_future().get());
    EXPECT_TRUE(sent);
    // Sent even when posting failed, so that the thread can leave instead of waiting.
    posted.set_value(sent);
    loop.join();
    // Set after `run` has returned, so true means that the early quit was kept until the loop
    // picked it up.
    EXPECT_TRUE(ended.load());
}

class ClipboardRecorder : public velto_os::SystemEventHandler {
  public:
    void on_system_event(const velto_os::SystemEvent& event) noexcept override {
        // The same handler receives other kinds of events, which must not count as clipboard
        // changes.
        if (event.kind != velto_os::SystemEventKind::clipboard_changed) return;
        changes.fetch_add(1);
    }
    std::atomic<int> changes{0};
};

bool put_text_on_clipboard(const wchar_t* text) {
    // Fails while another program holds the clipboard open. Past this point each path goes through
    // CloseClipboard.
    if (!OpenClipboard(nullptr)) return false;
    EmptyClipboard();
    // CF_UNICODETEXT needs the terminating null, hence the extra character.
    const std::size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    bool ok = memory != nullptr;
    if (ok) {
        std::memcpy(GlobalLock(memory), text, bytes);
        GlobalUnlock(memory);
        ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        // On success the system owns the memory and it must not be freed here; after a failure it
        // is still ours.
        if (!ok) GlobalFree(memory);
    }
    CloseClipboard();
    return ok;
}

TEST(Win32ObserverWindow, ClipboardChangesReachTheViewer) {
    ClipboardRecorder recorder;
    std::promise<velto_os::ThreadId> ready;
    std::thread observer([&] {
        // Opened on the thread that runs the loop, since a window's messages go to the thread that
        // created it; the close below stays on that thread too.
        if (!velto_os::observer_window().open(recorder)) {
            // Stands for a failed open, and the test stops on it.
            ready.set_value(0);
            return;
        }
        ready.set_value(velto_os::message_loop().current_thread());
        // No timer is started on this thread, so the loop gets an empty tick handler.
        velto_os::message_loop().run({});
        velto_os::observer_window().close();
    });
    const velto_os::ThreadId thread = ready.get_future().get();
    ASSERT_NE(thread, 0u);
    // Joining the chain may announce the current content, inside `open`; count from here.
    const int before = recorder.changes.load();

    ASSERT_TRUE(put_text_on_clipboard(L"dravel viewer test"));
    const auto until = std::chrono::steady_clock::now() + LIMIT;
    while (recorder.changes.load() == before && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    // Asks for more than before rather than exactly one more, because a single change of text may
    // be announced several times.
    EXPECT_GT(recorder.changes.load(), before);

    EXPECT_TRUE(velto_os::message_loop().post_quit(thread));
    observer.join();
}

}  // namespace
