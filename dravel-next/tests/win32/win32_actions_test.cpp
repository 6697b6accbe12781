// The clipboard slot actions and the shell action on real Win32 under Wine: Wine's clipboard, a
// real EDIT control that answers the copy and paste chords, and cmd.exe writing a file. The
// clipboard is shared by every program on the Wine desktop, so these run one after another.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "dravel-next/services/action_dispatch_win.hpp"
#include "dravel-next/services/multi_clipboard_win.hpp"
#include "dravel-next/services/windows_event_observer.hpp"
#include "dravel-next/structs/clipboard.hpp"
#include "dravel-next/tests/action_sim_support.hpp"
#include "dravel-next/tests/hook_sim_support.hpp"
#include "test-support/scratch_folder.hpp"
#include "velto-engine/clipboard_monitor/clipboard_gate.hpp"
#include "velto-platform/os/clipboard.hpp"
#include "velto-platform/os/message_loop.hpp"

namespace dravel_next::testing {
namespace {

using namespace std::chrono_literals;
using velto_lib::json::Json;

std::vector<std::byte> unicode(std::wstring_view text) {
    std::vector<std::byte> out((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(out.data(), text.data(), text.size() * sizeof(wchar_t));
    return out;
}

std::wstring clipboard_text() {
    auto& clipboard = velto_os::clipboard();
    for (int attempt = 0; attempt < 100 && !clipboard.open(); ++attempt)
        std::this_thread::sleep_for(10ms);
    const auto read = clipboard.read(velto_os::CLIPBOARD_UNICODETEXT, 1 << 20);
    (void)clipboard.close();
    if (read.status != velto_os::ClipboardReadStatus::read) return L"<none>";
    return std::wstring(reinterpret_cast<const wchar_t*>(read.bytes.data()));
}

void put_clipboard_text(std::wstring_view text) {
    auto& clipboard = velto_os::clipboard();
    for (int attempt = 0; attempt < 100 && !clipboard.open(); ++attempt)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(clipboard.empty());
    ASSERT_TRUE(clipboard.set(velto_os::CLIPBOARD_UNICODETEXT, unicode(text)));
    ASSERT_TRUE(clipboard.close());
}

std::wstring edit_text(HWND edit) {
    wchar_t buffer[256] = {};
    GetWindowTextW(edit, buffer, 256);
    return buffer;
}

// Serves this thread's messages (the EDIT control lives on it) until `done` or 10 s.
template <typename F>
bool pump_until(F done) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Win32Actions : ::testing::Test {
    velto_lib::async::Runtime& runtime = clipboard_task_runtime();
    std::thread observer;
    std::atomic<velto_os::ThreadId> observer_id{0};

    void SetUp() override {
        reset_keyboard_globals();
        velto_engine::clipboard_monitor::set_should_monitor_clipboard(true);
        observer = std::thread([this] {
            observer_id.store(velto_os::message_loop().current_thread());
            services::ObserverLinks links;
            links.read_clipboard = []() -> std::expected<services::ClipboardSnapshot, std::string> {
                auto snapshot = structs::from_memory();
                if (!snapshot) return std::unexpected(structs::debug_form(snapshot.error()));
                return std::move(*snapshot);
            };
            services::run_windows_events_observer(services::observer_platform(), std::move(links));
        });
        while (observer_id.load() == 0) std::this_thread::sleep_for(1ms);
        while (services::clipboard_snapshot_channel().receiver_count() == 0)
            std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        (void)velto_os::message_loop().post_quit(observer_id.load());
        observer.join();
        velto_engine::clipboard_monitor::set_should_monitor_clipboard(false);
    }

    // Runs the action on the runtime while this thread serves the EDIT control's messages.
    services::ActionResult dispatch(std::string name, Json params) {
        std::vector<Json> list(params.begin(), params.end());
        auto future = runtime.spawn_future(services::dispatch_action(name, std::move(list)));
        EXPECT_TRUE(pump_until([&] { return future.wait_for(0s) == std::future_status::ready; }));
        return future.get();
    }

    std::optional<std::wstring> stored_text(const services::ClipboardKey& key) {
        auto future = runtime.spawn_future(
            [](services::ClipboardKey k) -> velto_lib::async::Task<std::optional<std::wstring>> {
                auto store = co_await services::clipboard_store().read();
                const auto it = store->entries.find(k);
                if (it == store->entries.end()) co_return std::nullopt;
                const auto text = it->second->formats.find(velto_os::CLIPBOARD_UNICODETEXT);
                if (text == it->second->formats.end()) co_return std::nullopt;
                co_return std::wstring(reinterpret_cast<const wchar_t*>(text->second.data()));
            }(key));
        return future.get();
    }
    bool system_entry_becomes(std::wstring_view text) {
        return pump_until([&] { return stored_text(services::ClipboardKey::system()) == text; });
    }
};

TEST_F(Win32Actions, CopyIntoASlotAndPasteItBackThroughWinesClipboardAndAnEditControl) {
    HWND edit = CreateWindowExW(0, L"EDIT", L"selected words", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50,
                                50, 400, 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    SetForegroundWindow(edit);
    SetFocus(edit);
    put_clipboard_text(L"system text");
    ASSERT_TRUE(system_entry_becomes(L"system text"));

    SendMessageW(edit, EM_SETSEL, 0, -1);
    ASSERT_TRUE(dispatch("clipboard_copy", Json::array({"1"})));
    EXPECT_EQ(stored_text(services::ClipboardKey::extra("1")), L"selected words");
    EXPECT_EQ(clipboard_text(), L"system text");

    put_clipboard_text(L"changed meanwhile");
    ASSERT_TRUE(system_entry_becomes(L"changed meanwhile"));
    SetWindowTextW(edit, L"to be replaced");
    SendMessageW(edit, EM_SETSEL, 0, -1);
    ASSERT_TRUE(dispatch("clipboard_paste", Json::array({"1"})));
    EXPECT_TRUE(pump_until([&] { return edit_text(edit) == L"selected words"; }))
        << "the EDIT control holds: " << std::filesystem::path(edit_text(edit)).string();
    EXPECT_EQ(clipboard_text(), L"changed meanwhile");
    EXPECT_EQ(services::storing_lock.load(), 0);
    DestroyWindow(edit);
}

TEST_F(Win32Actions, ShellActionRunsCmdThatWritesAFile) {
    const dravel_test::ScratchFolder folder("dravel-shell");
    const auto file = folder.path() / "out.txt";
    // A path without blanks: cmd reads the command's quotes its own way.
    const std::string command = "echo shell action ran> " + file.string();
    ASSERT_TRUE(dispatch("ShellAction", Json::array({command})));
    EXPECT_TRUE(pump_until([&] {
        std::ifstream in(file);
        std::string line;
        return std::getline(in, line) && line.starts_with("shell action ran");
    }));
}

}  // namespace
}  // namespace dravel_next::testing
