// probe_window.cpp -- dravel-e2e-probe FILE [TIMES]: a test-only window titled "Dravel e2e
// probe" that writes what it receives to FILE, one line each and at once, so a waiting script sees
// it: "focus" when it gets the keyboard focus, "down VK" / "up VK" for key messages (system key
// messages too) and "char CODE" for characters, numbers in decimal. TIMES gets the same lines, each
// after the monotonic clock's reading in nanoseconds when the message arrived (the hook host's
// timing file reads the same clock). Ends when its window closes.
#include <windows.h>

#include <chrono>
#include <cstdio>

namespace {

constexpr wchar_t CLASS_NAME[] = L"DravelE2eProbe";
constexpr wchar_t TITLE[] = L"Dravel e2e probe";

struct Outputs {
    std::FILE* lines = nullptr;
    std::FILE* times = nullptr;  // may be null
};

void write_line(HWND window, const char* what, unsigned long long value, bool with_value) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    auto* out = reinterpret_cast<Outputs*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (out == nullptr) return;
    if (out->times != nullptr) {
        std::fprintf(out->times, "%llu ",
                     static_cast<unsigned long long>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    }
    for (std::FILE* f : {out->lines, out->times}) {
        if (f == nullptr) continue;
        if (with_value) {
            std::fprintf(f, "%s %llu\n", what, value);
        } else {
            std::fprintf(f, "%s\n", what);
        }
        std::fflush(f);
    }
}

LRESULT CALLBACK probe_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_SETFOCUS:
            write_line(window, "focus", 0, false);
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            write_line(window, "down", wparam, true);
            // No default handling: Alt and F10 would open the (absent) system menu.
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            write_line(window, "up", wparam, true);
            return 0;
        case WM_CHAR:
        case WM_SYSCHAR:
            write_line(window, "char", wparam, true);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: dravel-e2e-probe FILE [TIMES]\n");
        return 2;
    }
    Outputs out;
    for (int i = 1; i < argc; ++i) {
        std::FILE* f = std::fopen(argv[i], "wb");
        if (f == nullptr) {
            std::fprintf(stderr, "dravel-e2e-probe: cannot open %s\n", argv[i]);
            return 1;
        }
        (i == 1 ? out.lines : out.times) = f;
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = probe_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = CLASS_NAME;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    if (RegisterClassW(&window_class) == 0) {
        std::fprintf(stderr, "dravel-e2e-probe: RegisterClassW failed (%lu)\n", GetLastError());
        return 1;
    }
    const HWND window = CreateWindowExW(0, CLASS_NAME, TITLE, WS_OVERLAPPEDWINDOW, 0, 0, 400, 200,
                                        nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "dravel-e2e-probe: CreateWindowExW failed (%lu)\n", GetLastError());
        return 1;
    }
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&out));
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    for (std::FILE* f : {out.lines, out.times})
        if (f != nullptr) std::fclose(f);
    return 0;
}
