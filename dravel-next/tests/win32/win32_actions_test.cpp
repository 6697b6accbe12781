// The clipboard slot actions and the shell action on real Win32 under Wine: Wine's clipboard, a
// real EDIT control that answers the copy and paste chords, and cmd.exe writing a file. The
// clipboard is shared by every program on the Wine desktop, so these run one after another.
#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "dravel-next/clipboard/clipboard_reader.hpp"
#include "dravel-next/clipboard/clipboard_service.hpp"
#include "dravel-next/dispatch/action_dispatch.hpp"
#include "dravel-next/observer/windows_event_observer.hpp"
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

// Opens the clipboard, asked again for up to 1 s while another program holds it.
bool open_clipboard(velto_os::Clipboard& clipboard) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (clipboard.open()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::wstring clipboard_text() {
    auto& clipboard = velto_os::clipboard();
    (void)open_clipboard(clipboard);
    const auto read = clipboard.read(velto_os::CLIPBOARD_UNICODETEXT, 1 << 20);
    (void)clipboard.close();
    if (read.status != velto_os::ClipboardReadStatus::read) return L"<none>";
    return std::wstring(reinterpret_cast<const wchar_t*>(read.bytes.data()));
}

void put_clipboard_text(std::wstring_view text) {
    auto& clipboard = velto_os::clipboard();
    ASSERT_TRUE(open_clipboard(clipboard));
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

// The clipboard's bytes of one format; empty when it has none.
std::vector<std::byte> clipboard_format(std::uint32_t format) {
    auto& clipboard = velto_os::clipboard();
    (void)open_clipboard(clipboard);
    const auto read = clipboard.read(format, 1 << 20);
    (void)clipboard.close();
    return read.status == velto_os::ClipboardReadStatus::read ? read.bytes
                                                              : std::vector<std::byte>{};
}

template <typename T>
void append_bytes(std::vector<std::byte>& out, const T& value) {
    const auto* bytes = reinterpret_cast<const std::byte*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// A 1x1 24-bit image as CF_DIB holds it.
std::vector<std::byte> one_pixel_dib() {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 1;
    header.biHeight = 1;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = 4;
    std::vector<std::byte> out;
    append_bytes(out, header);
    for (const std::uint8_t b : {0x20, 0x40, 0x80, 0x00}) out.push_back(std::byte{b});
    return out;
}

// Two files as CF_HDROP lists them for a paste into a folder.
std::vector<std::byte> two_files_drop() {
    DROPFILES drop{};
    drop.pFiles = sizeof drop;
    drop.fWide = TRUE;
    std::vector<std::byte> out;
    append_bytes(out, drop);
    for (const wchar_t c : std::wstring_view(L"C:\\notes.txt\0C:\\photo.png\0\0", 27))
        append_bytes(out, c);
    return out;
}

bool starts_with(const std::vector<std::byte>& bytes, const std::vector<std::byte>& prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// What the clipboard held before the engine started was never seen by its clipboard task: a
// copy into a slot still gives it back, in each of its formats.
TEST_F(Win32Actions, ACopyGivesBackTheTextFilesAndImageTheClipboardHeldBeforeTheEngine) {
    HWND edit = CreateWindowExW(0, L"EDIT", L"selected words", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50,
                                50, 400, 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit, nullptr);
    SetForegroundWindow(edit);
    SetFocus(edit);
    const auto text = unicode(L"held text");
    const auto dib = one_pixel_dib();
    const auto files = two_files_drop();
    {
        auto& clipboard = velto_os::clipboard();
        ASSERT_TRUE(open_clipboard(clipboard));
        ASSERT_TRUE(clipboard.empty());
        ASSERT_TRUE(clipboard.set(velto_os::CLIPBOARD_UNICODETEXT, text));
        ASSERT_TRUE(clipboard.set(CF_DIB, dib));
        ASSERT_TRUE(clipboard.set(CF_HDROP, files));
        ASSERT_TRUE(clipboard.close());
    }
    ASSERT_TRUE(system_entry_becomes(L"held text"));
    auto cleared = runtime.spawn_future([]() -> velto_lib::async::Task<void> {
        auto store = co_await services::clipboard_store().write();
        store->entries.clear();
    }());
    cleared.get();

    SendMessageW(edit, EM_SETSEL, 0, -1);
    ASSERT_TRUE(dispatch("clipboard_copy", Json::array({"1"})));
    EXPECT_EQ(stored_text(services::ClipboardKey::extra("1")), L"selected words");
    EXPECT_EQ(clipboard_text(), L"held text");
    EXPECT_TRUE(starts_with(clipboard_format(CF_DIB), dib))
        << clipboard_format(CF_DIB).size() << " bytes of CF_DIB";
    EXPECT_TRUE(starts_with(clipboard_format(CF_HDROP), files))
        << clipboard_format(CF_HDROP).size() << " bytes of CF_HDROP";
    DestroyWindow(edit);
}

// The desktop shell's window for as long as it lives. The test prefix runs no shell, and this
// process is elevated under Wine: without one, a program is not started for the user at all.
class DesktopShell {
  public:
    DesktopShell()
        : window_(CreateWindowExW(0, L"STATIC", L"shell", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {
        EXPECT_NE(window_, nullptr);
        EXPECT_TRUE(set_shell_window(window_)) << "error " << GetLastError();
    }
    ~DesktopShell() { DestroyWindow(window_); }
    DesktopShell(const DesktopShell&) = delete;
    DesktopShell& operator=(const DesktopShell&) = delete;

  private:
    // SetShellWindow is exported by user32 but declared by no mingw header.
    static bool set_shell_window(HWND window) {
        using SetShellWindowFn = BOOL(WINAPI*)(HWND);
        const auto set = reinterpret_cast<SetShellWindowFn>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
        return set != nullptr && set(window) != FALSE;
    }
    HWND window_;
};

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST_F(Win32Actions, ShellActionRunsCmdThatWritesAFile) {
    const DesktopShell shell;
    const dravel_test::ScratchFolder folder("dravel-shell");
    const auto file = folder.path() / "out.txt";
    const std::string command = "echo shell action ran> " + utf8(file);
    ASSERT_TRUE(dispatch("ShellAction", Json::array({command})));
    EXPECT_TRUE(pump_until([&] {
        std::ifstream in(file);
        std::string line;
        return std::getline(in, line) && line.starts_with("shell action ran");
    }));
}

// What the user wrote reaches cmd as written: its quotes group paths with blanks, and "&", "^"
// and "%" inside them are plain text, as are letters beyond ASCII.
TEST_F(Win32Actions, ShellActionRunsTheCommandAsTheUserWroteIt) {
    const DesktopShell shell;
    const dravel_test::ScratchFolder folder("dravel-shell");
    const std::string dir = utf8(folder.path());
    struct Case {
        std::string command;
        std::filesystem::path made;  // under the folder
        std::string content;         // for a file; empty for a folder
    };
    const Case cases[] = {
        {"mkdir \"" + dir + "\\probe dir\"", "probe dir", ""},
        {"mkdir \"" + dir + "\\Grüße 東京\"", u8"Grüße 東京", ""},
        {"echo \"a & b ^ c\"> \"" + dir + "\\amp & caret ^.txt\"", "amp & caret ^.txt",
         "\"a & b ^ c\"\r\n"},
        {"echo \"100% sure\"> \"" + dir + "\\per cent.txt\"", "per cent.txt", "\"100% sure\"\r\n"},
        {"mkdir \"" + dir + "\\one\" & mkdir \"" + dir + "\\two 2\"", "two 2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(dispatch("ShellAction", Json::array({c.command})));
        const auto made = folder.path() / c.made;
        const bool appeared = pump_until([&] {
            if (c.content.empty()) return std::filesystem::is_directory(made);
            return dravel_test::read_file(made) == c.content;
        });
        std::string seen;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            seen += " [" + utf8(entry.path().filename()) + "]";
        EXPECT_TRUE(appeared) << "the folder holds:" << seen
                              << "; the file holds: " << dravel_test::read_file(made);
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "one"));
}

// Elevated (as every program under Wine) with no desktop shell: the command does not run with
// the engine's rights; it does not run at all.
TEST_F(Win32Actions, ShellActionIsRefusedWithoutADesktopShell) {
    ASSERT_EQ(GetShellWindow(), nullptr);
    const dravel_test::ScratchFolder folder("dravel-shell");
    const std::string command = "mkdir \"" + utf8(folder.path() / "made") + "\"";
    EXPECT_EQ(dispatch("ShellAction", Json::array({command})),
              std::unexpected(services::ActionError::InternalError));
    const DesktopShell shell;
    ASSERT_TRUE(dispatch("ShellAction", Json::array({command})));
    EXPECT_TRUE(pump_until([&] { return std::filesystem::is_directory(folder.path() / "made"); }));
}

}  // namespace
}  // namespace dravel_next::testing
