/*
 * Shows a notification area icon with a tooltip and popup menu, and runs the message loop of the
 * hidden window behind it. create() makes the window and menu, so it comes before the icon, menu
 * and run calls, and run must be on the same thread, whose queue gets the window's messages. Shell
 * events and wake messages reach procedure, which finds the object and passes them to handle and
 * on to the TrayLoopHandler. The last tooltip and image are kept so that the icon can be added
 * again when the shell restarts.
 */
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "velto-platform/os/tray.hpp"
#include "velto-platform/os/win32/win32_text.hpp"

namespace velto_os {
namespace {

// Messages from WM_APP up are left to applications, so these two do not clash with system
// messages.
constexpr UINT WAKE_MESSAGE = WM_APP + 1;
constexpr UINT ICON_MESSAGE = WM_APP + 2;
// The shell identifies the icon by window and this number together, so add, modify and delete must
// use the same one.
constexpr UINT ICON_ID = 1;
constexpr wchar_t WINDOW_CLASS[] = L"DravelTrayWindow";

// Returns an icon the caller must destroy, or null. The pixels must not exceed width * height * 4
// bytes, since the copy loop is bounded by the size of rgba and not by the bitmap.
HICON make_icon(const TrayImage& image) {
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);  // top-down rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    // Read as a little-endian 32-bit value, these masks put blue in the first byte of a pixel,
    // then green, red and alpha.
    header.bV5RedMask = 0x00ff0000;
    header.bV5GreenMask = 0x0000ff00;
    header.bV5BlueMask = 0x000000ff;
    header.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    // Swaps red and blue: the bytes 10, 20, 30, 255 are stored as 30, 20, 10, 255. The i + 3 test
    // skips an incomplete last pixel.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        out[i + 0] = image.rgba[i + 2];
        out[i + 1] = image.rgba[i + 1];
        out[i + 2] = image.rgba[i + 0];
        out[i + 3] = image.rgba[i + 3];
    }
    // CreateIconIndirect wants a mask bitmap even though the colour bitmap carries alpha.
    HBITMAP mask =
        CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    // The icon has its own copies of both bitmaps, so these must be freed here whether or not it
    // was created.
    DeleteObject(colour);
    if (mask != nullptr) DeleteObject(mask);
    return icon;
}

class Win32Tray final : public TrayLoop {
  public:
    std::expected<void, OsError> create() override {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &Win32Tray::procedure;
        window_class.hInstance = instance;
        window_class.lpszClassName = WINDOW_CLASS;
        // An already registered class is accepted, so an earlier registration in this process does
        // not make create() fail.
        if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            return std::unexpected(win32::last_error());
        }
        // The shell broadcasts this registered message when it has made a new taskbar. Zero means
        // registration failed, which later code tests for.
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        // A hidden top-level window rather than a message-only one: only top-level windows get
        // the "TaskbarCreated" broadcast after the shell restarts.
        HWND window = CreateWindowExW(0, WINDOW_CLASS, L"Dravel", WS_OVERLAPPED, 0, 0, 0, 0,
                                      nullptr, nullptr, instance, this);
        if (window == nullptr) return std::unexpected(win32::last_error());
        // The program runs elevated, and the shell does not: without this the message filter
        // drops the shell's broadcast, and the icon is never added again.
        if (taskbar_created_ != 0) {
            ChangeWindowMessageFilterEx(window, taskbar_created_, MSGFLT_ALLOW, nullptr);
        }
        // Stored after creation, so messages sent during CreateWindowExW still find a null window_
        // and get default handling in procedure.
        window_.store(window);
        menu_ = CreatePopupMenu();
        return {};
    }

    bool post_wake() override {
        HWND window = window_.load();
        // Posts without waiting for the handler. False before create() and after run() has taken
        // the window down.
        return window != nullptr && PostMessageW(window, WAKE_MESSAGE, 0, 0) != FALSE;
    }

    int run(TrayLoopHandler& handler) override {
        handler_ = &handler;
        // Runs before the first message is fetched; if it calls end(), the loop is not entered at
        // all.
        handler.on_start();
        MSG message;
        while (!ended_) {
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            // Zero is WM_QUIT and -1 an error; both leave the loop with the exit code set so far.
            if (got <= 0) break;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Cleared before the window is destroyed, so post_wake stops posting to it and the
        // messages DestroyWindow sends no longer reach handle.
        HWND window = window_.exchange(nullptr);
        if (window != nullptr) DestroyWindow(window);
        return exit_code_;
    }

    void end(int exit_code) override {
        exit_code_ = exit_code;
        ended_ = true;
        // GetMessageW may be blocked; this empty message makes it return so that run sees ended_.
        // The two fields set above are plain, so call this on the loop's thread and use post_wake
        // from others.
        PostMessageW(window_.load(), WM_NULL, 0, 0);
    }

    std::expected<void, OsError> add_icon(std::string_view tooltip,
                                          const TrayImage& image) override {
        // Stored first because add() reads both fields, now and again after a shell restart.
        tooltip_ = std::string(tooltip);
        image_ = image;
        return add();
    }

    std::expected<void, OsError> set_icon_image(const TrayImage& image) override {
        image_ = image;
        HICON icon = make_icon(image);
        if (icon == nullptr) return std::unexpected(win32::last_error());
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_ICON;
        data.hIcon = icon;
        // uFlags names the fields to change, so the tooltip stays as it is.
        const BOOL ok = Shell_NotifyIconW(NIM_MODIFY, &data);
        // Swapped after the shell call, so the old icon is not destroyed while the shell still
        // shows it. The new one is kept even on refusal, which leaves its release to the next
        // swap.
        replace_icon(icon);
        if (!ok) return std::unexpected(OsError("Shell_NotifyIcon refused the image"));
        return {};
    }

    std::expected<void, OsError> set_tooltip(std::string_view tooltip) override {
        tooltip_ = std::string(tooltip);
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_TIP;
        fill_tip(data);
        if (!Shell_NotifyIconW(NIM_MODIFY, &data)) {
            return std::unexpected(OsError("Shell_NotifyIcon refused the tooltip"));
        }
        return {};
    }

    void remove_icon() override {
        NOTIFYICONDATAW data = base();
        Shell_NotifyIconW(NIM_DELETE, &data);
        replace_icon(nullptr);
        // Keeps a later shell restart from bringing the icon back.
        shown_ = false;
    }

    // Replaces the whole menu. On an error the old entries are gone and those appended before the
    // failure remain.
    std::expected<void, OsError> set_menu(const std::vector<TrayMenuEntry>& entries) override {
        while (GetMenuItemCount(menu_) > 0) DeleteMenu(menu_, 0, MF_BYPOSITION);
        for (const auto& entry : entries) {
            if (entry.separator) {
                if (!AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr))
                    return std::unexpected(win32::last_error());
                continue;
            }
            auto text = win32::widen(entry.text);
            if (!text) return std::unexpected(text.error());
            // Ids must be decimal numbers, because open_menu turns the chosen number back into
            // text: "7" returns as "7", but "07" would too. Zero cannot be used, as it means that
            // nothing was chosen.
            const UINT_PTR id = std::stoul(entry.id);
            if (!AppendMenuW(menu_, MF_STRING, id, text->c_str())) {
                return std::unexpected(win32::last_error());
            }
        }
        return {};
    }

  private:
    NOTIFYICONDATAW base() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = window_.load();
        data.uID = ICON_ID;
        return data;
    }

    void fill_tip(NOTIFYICONDATAW& data) const {
        auto tip = win32::widen(tooltip_);
        // data starts zeroed, so a tooltip that is not valid UTF-8 becomes an empty tip, not an
        // error.
        if (!tip) return;
        // Leaves room for the NUL: szTip holds 128 characters, so a text of 200 is cut to 127.
        const std::size_t count = std::min(tip->size(), std::size(data.szTip) - 1);
        std::memcpy(data.szTip, tip->c_str(), count * sizeof(wchar_t));
        data.szTip[count] = L'\0';
    }

    // Shared by add_icon and the shell restart path. shown_ is set just on success, so an icon
    // that was refused at first is not added by a restart.
    std::expected<void, OsError> add() {
        HICON icon = make_icon(image_);
        if (icon == nullptr) return std::unexpected(win32::last_error());
        NOTIFYICONDATAW data = base();
        data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
        data.uCallbackMessage = ICON_MESSAGE;
        data.hIcon = icon;
        fill_tip(data);
        const BOOL ok = Shell_NotifyIconW(NIM_ADD, &data);
        replace_icon(icon);
        if (!ok) return std::unexpected(OsError("Shell_NotifyIcon refused the icon"));
        shown_ = true;
        return {};
    }

    // Takes ownership of the icon and frees the previous one; null just frees.
    void replace_icon(HICON icon) {
        if (icon_ != nullptr) DestroyIcon(icon_);
        icon_ = icon;
    }

    void open_menu() {
        POINT at{};
        GetCursorPos(&at);
        HWND window = window_.load();
        // Without the foreground, the menu would stay open when the user clicks elsewhere.
        SetForegroundWindow(window);
        // RETURNCMD makes the call return the chosen id, or 0 if the menu was dismissed, and
        // NONOTIFY keeps it from sending messages about the choice. The call runs its own message
        // loop, so on_wake can run while the menu is open.
        const UINT chosen = static_cast<UINT>(TrackPopupMenu(
            menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr));
        // Forces a switch back to this window's queue, which the menu needs to open properly the
        // next time.
        PostMessageW(window, WM_NULL, 0, 0);
        if (chosen != 0 && handler_ != nullptr) handler_->on_menu_click(std::to_string(chosen));
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        if (message == WAKE_MESSAGE) {
            if (handler_ != nullptr) handler_->on_wake();
            return 0;
        }
        if (message == ICON_MESSAGE) {
            // The low word holds the mouse message. A double click is reported as left_click
            // first, for its first release, and then as double_click.
            switch (LOWORD(lparam)) {
                case WM_LBUTTONUP:
                    if (handler_ != nullptr) handler_->on_icon_event(TrayIconEvent::left_click);
                    break;
                case WM_LBUTTONDBLCLK:
                    if (handler_ != nullptr) handler_->on_icon_event(TrayIconEvent::double_click);
                    break;
                case WM_RBUTTONUP:
                    // The handler is told before the menu opens, so it can still call set_menu for
                    // this click.
                    if (handler_ != nullptr) handler_->on_icon_event(TrayIconEvent::right_click);
                    open_menu();
                    break;
                default:
                    break;
            }
            return 0;
        }
        // The zero test matters because a failed registration would otherwise match WM_NULL, which
        // end() and open_menu post.
        if (message == taskbar_created_ && taskbar_created_ != 0 && shown_) {
            (void)add();
            return 0;
        }
        return DefWindowProcW(window_.load(), message, wparam, lparam);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        // The this pointer given to CreateWindowExW arrives with this message and is kept in the
        // window's user data for later ones.
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Covers messages before WM_NCCREATE, the rest of window creation, and destruction after
        // run() has cleared window_.
        if (self == nullptr || self->window_.load() != window) {
            return DefWindowProcW(window, message, wparam, lparam);
        }
        return self->handle(message, wparam, lparam);
    }

    // Atomic because post_wake may run on another thread while run() clears it.
    std::atomic<HWND> window_{nullptr};
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    UINT taskbar_created_ = 0;
    TrayLoopHandler* handler_ = nullptr;
    std::string tooltip_;
    TrayImage image_;
    bool shown_ = false;
    bool ended_ = false;
    int exit_code_ = 0;
};

}  // namespace

TrayLoop& tray_loop() {
    static auto* instance = new Win32Tray;  // never destroyed
    return *instance;
}

}  // namespace velto_os
