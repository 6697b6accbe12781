// The window, process and version-resource facilities and the helpers on them, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "velto-platform/application/app_description.hpp"
#include "velto-platform/application/application_ops.hpp"
#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/top_level_windows.hpp"
#include "velto-platform/window/app_windows.hpp"
#include "velto-platform/window/window_ops.hpp"
#include "velto-platform/window/window_title.hpp"

namespace {

std::string own_exe_path() {
    std::array<wchar_t, 1024> buffer{};
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), buffer.size());
    // A first call with no output buffer returns the number of bytes needed. The length from
    // GetModuleFileNameW leaves out the terminating null, so the result has none either.
    const int size = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(length),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(length), out.data(), size,
                        nullptr, nullptr);
    return out;
}

// A top-level application window of this process, destroyed with the object.
class TestWindow {
  public:
    explicit TestWindow(const wchar_t* title) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"dravel_platform_test_window";
        // Several tests build a window. Registering the same class again fails and leaves the
        // first registration in use, so the result is not looked at.
        RegisterClassW(&wc);
        // The style brings a title bar and a minimize box, and the window is visible from the
        // start. A failure leaves a null handle, which the tests assert on.
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                30, 320, 200, nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~TestWindow() {
        // DestroyWindow works only on the thread that created the window, so the object has to
        // live and die on one thread.
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    }
    // The library's window id is the numeric value of the handle.
    [[nodiscard]] std::uint64_t id() const { return reinterpret_cast<std::uint64_t>(hwnd_); }
    [[nodiscard]] HWND hwnd() const { return hwnd_; }

  private:
    HWND hwnd_ = nullptr;
};

TEST(Win32Windows, CreatedWindowIsListedWithItsTitleProcessAndRectangle) {
    // The check mark lies outside the usual one-byte code pages, so the title survives only if it
    // is read as UTF-16 and turned into UTF-8.
    const TestWindow window(L"Dravel \u2713 window");
    ASSERT_NE(window.hwnd(), nullptr);
    velto_os::Windows& windows = velto_os::windows();

    const auto all = windows.top_level_windows();
    // Other windows may be open on the desktop, so the test searches the list instead of comparing
    // all of it.
    EXPECT_NE(std::find(all.begin(), all.end(), window.id()), all.end());
    EXPECT_EQ(windows.title(window.id()), "Dravel \u2713 window");
    EXPECT_EQ(windows.process_id(window.id()), GetCurrentProcessId());
    EXPECT_TRUE(velto_platform::window::is_application_window(window.id()));
    RECT r{};
    ASSERT_TRUE(GetWindowRect(window.hwnd(), &r));
    // RECT holds edges, while Rect holds position and size: right minus left gives the width. The
    // expected values come from the system and not from the numbers passed at creation, since the
    // window may have been placed elsewhere.
    EXPECT_EQ(velto_platform::window::get_window_rect(window.id()),
              (velto_platform::window::Rect{static_cast<double>(r.left), static_cast<double>(r.top),
                                            static_cast<double>(r.right - r.left),
                                            static_cast<double>(r.bottom - r.top)}));

    // This test program has no version resource: the list names it "??".
    const auto listed = velto_platform::window::app_windows::list_app_windows();
    const auto entry = std::find_if(listed.begin(), listed.end(),
                                    [&](const auto& info) { return info.id == window.id(); });
    ASSERT_NE(entry, listed.end());
    EXPECT_EQ(entry->title, "Dravel \u2713 window");
    EXPECT_EQ(entry->pid, GetCurrentProcessId());
    EXPECT_EQ(entry->app_name, "??");
    // The second way to the same window, by process id instead of through the full list.
    const auto own = velto_platform::window::windows_of_process(GetCurrentProcessId());
    EXPECT_NE(std::find(own.begin(), own.end(), window.id()), own.end());
}

TEST(Win32Windows, MinimisedWindowIsRestoredByActivation) {
    const TestWindow window(L"Dravel minimise test");
    ASSERT_NE(window.hwnd(), nullptr);
    // Filled with the id alone; title and program stay empty, and both operations must manage with
    // that.
    const velto_platform::window::Window w{window.id(), "", {}};
    velto_platform::window::minimize_window(w);
    // Confirms the minimised state first, otherwise the later check would hold without any
    // restore.
    EXPECT_TRUE(IsIconic(window.hwnd()));
    velto_platform::window::activate_window(w);
    EXPECT_FALSE(IsIconic(window.hwnd()));
}

TEST(Win32Processes, OwnProcessIsFoundByItsExactPath) {
    const std::string path = own_exe_path();
    const auto found = velto_platform::application::find_processes_by_path(path);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    // The library keeps process ids as signed 64-bit values, hence the cast.
    EXPECT_EQ(found->pid, static_cast<std::int64_t>(GetCurrentProcessId()));
    EXPECT_EQ(found->path, path);
    EXPECT_EQ(found->name, "??");

    // The limited right is asked for here, and it must be enough to read the image name.
    auto process =
        velto_os::processes().open(GetCurrentProcessId(), velto_os::ProcessAccess::query_limited);
    ASSERT_TRUE(process.has_value());
    const auto image = velto_os::processes().full_image_name(*process);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    EXPECT_TRUE(image->valid_unicode);
    // The opened process is moved into `close`, so it must not be used after this line.
    EXPECT_TRUE(velto_os::processes().close(std::move(*process)).has_value());

    const auto list = velto_os::processes().list();
    ASSERT_TRUE(list.has_value());
    // The list keeps the code that ended the walk. This one is the normal end, so the list was not
    // cut off by another error.
    EXPECT_EQ(list->end.code, ERROR_NO_MORE_FILES);
}

// A system program's FileDescription, read the long way with the system's own calls.
std::optional<std::string> description_by_hand(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A size of 0 means that no version information can be read, and the caller then tries its
    // next program.
    if (size == 0) return std::nullopt;
    std::vector<std::byte> block(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::nullopt;
    WORD* pairs = nullptr;
    UINT length = 0;
    // The translation list is an array of pairs of 16-bit numbers, language and then code page.
    // Here `length` is in bytes, so less than 4 means not even one pair. The first pair alone is
    // used.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&pairs), &length) ||
        length < 4)
        return std::nullopt;
    wchar_t sub_block[64];
    // The pair is written as eight hex digits: 0x0409 and 0x04b0 give
    // \StringFileInfo\040904b0\FileDescription. That is 40 characters and a null, well within the
    // 64.
    swprintf(sub_block, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", pairs[0], pairs[1]);
    wchar_t* text = nullptr;
    // `text` points into `block`, so it has to be copied before the function returns. For a string
    // value `length` counts characters, not bytes.
    if (!VerQueryValueW(block.data(), sub_block, reinterpret_cast<void**>(&text), &length))
        return std::nullopt;
    // The counted length can include the terminating null, so the copy stops at the first one.
    std::wstring wide(text, wcsnlen(text, length));
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}

TEST(Win32VersionResources, SystemProgramDescriptionMatchesTheSystemsOwnReading) {
    std::array<wchar_t, MAX_PATH> folder{};
    ASSERT_GT(GetSystemDirectoryW(folder.data(), folder.size()), 0u);
    bool checked = false;
    // One program with a description is enough: the loop skips those without and leaves after the
    // first comparison.
    for (const wchar_t* exe : {L"\\notepad.exe", L"\\cmd.exe", L"\\regedit.exe", L"\\winver.exe"}) {
        const std::wstring path = std::wstring(folder.data()) + exe;
        const auto expected = description_by_hand(path);
        if (!expected) continue;
        // The library takes paths in UTF-8, while the system calls above need the wide form.
        const int bytes = WideCharToMultiByte(
            CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<std::size_t>(bytes), '\0');
        WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), narrow.data(),
                            bytes, nullptr, nullptr);
        SCOPED_TRACE(narrow);
        EXPECT_EQ(velto_platform::application::app_description_name(narrow), *expected);
        checked = true;
        break;
    }
    // Reports a skip when nothing was compared, so that an empty run does not look like a pass.
    if (!checked) GTEST_SKIP() << "no system program with a FileDescription here";
}

TEST(Win32VersionResources, FileWithoutOneGivesTheSizeError) {
    const auto name = velto_platform::application::app_description_name(own_exe_path());
    ASSERT_FALSE(name.has_value());
    // Searching backwards from position 0 can match at the start alone, so this checks the prefix
    // and leaves the code after it open.
    EXPECT_EQ(name.error().message.rfind("GetFileVersionInfoSizeW fail code: ", 0), 0u)
        << name.error().message;
}

}  // namespace
