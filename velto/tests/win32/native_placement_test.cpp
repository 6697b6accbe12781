// The overlay placement calls on a real window, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include "velto/vl_host/win32/native_placement.hpp"

namespace velto::vl_host::win32 {
namespace {

// Owns a real top-level window for one scope. Creation can fail and leave a null handle, so the
// tests check it before using the window.
class TestWindow {
  public:
    TestWindow(const wchar_t* name, int x, bool visible) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"dravel_ui_placement_test";
        // The second window registers the same class again, which fails harmlessly: the class is
        // already there and CreateWindowExW finds it by name.
        RegisterClassW(&wc);
        hwnd_ = CreateWindowExW(0, wc.lpszClassName, name,
                                WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), x, 50, 300, 200,
                                nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~TestWindow() { DestroyWindow(hwnd_); }
    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    [[nodiscard]] std::uintptr_t id() const { return reinterpret_cast<std::uintptr_t>(hwnd_); }

  private:
    HWND hwnd_ = nullptr;
};

// Takes one hidden window through show, resize and hide, and checks after the first two that the
// foreground window has not changed.
TEST(NativePlacement, ShowsOnTopHidesAndResizesWithoutActivating) {
    TestWindow foreground(L"foreground", 400, true);
    ASSERT_NE(foreground.hwnd(), nullptr);
    SetForegroundWindow(foreground.hwnd());
    // The system may refuse SetForegroundWindow, so later checks compare with whatever window is
    // in front now, not with `foreground` itself.
    const HWND active = GetForegroundWindow();
    TestWindow hud(L"hud", 40, false);
    ASSERT_NE(hud.hwnd(), nullptr);

    ASSERT_TRUE(show_no_activate(hud.id()));
    EXPECT_TRUE(IsWindowVisible(hud.hwnd()));
    EXPECT_TRUE(GetWindowLongW(hud.hwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_EQ(GetForegroundWindow(), active) << "the foreground window keeps the keyboard";

    RECT before{};
    GetWindowRect(hud.hwnd(), &before);
    // From 300 by 200 to 450 by 180, so one side grows and the other shrinks. GetWindowRect
    // measures the outer frame, so these are outer sizes, and the top left corner must stay put.
    ASSERT_TRUE(resize_no_activate(hud.id(), 450, 180));
    RECT after{};
    GetWindowRect(hud.hwnd(), &after);
    EXPECT_EQ(after.right - after.left, 450);
    EXPECT_EQ(after.bottom - after.top, 180);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(GetForegroundWindow(), active);

    ASSERT_TRUE(hide_no_activate(hud.id()));
    EXPECT_FALSE(IsWindowVisible(hud.hwnd()));
}

TEST(NativePlacement, AWindowThatIsGoneGivesTheSystemsText) {
    HWND gone = nullptr;
    {
        // The inner scope destroys the window, leaving `gone` as a handle that is not null but
        // names no window.
        TestWindow w(L"gone", 10, false);
        gone = w.hwnd();
    }
    auto r = show_no_activate(reinterpret_cast<std::uintptr_t>(gone));
    ASSERT_FALSE(r);
    // Only checks that there is a text, since the system's wording can vary with its language.
    EXPECT_FALSE(r.error().empty());
}

}  // namespace
}  // namespace velto::vl_host::win32
