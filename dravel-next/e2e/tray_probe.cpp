// tray_probe.cpp -- dravel-e2e-tray-probe COMMAND: what the shell's notification area holds of the
// engine's icon, and the shell's restart as the engine sees it. Prints on standard output; exit
// status 0 when the command held, 1 when it did not, 2 for bad usage.
//   window             the engine's tray window (class DravelTrayWindow), as a hex handle
//   has-icon HWND ID   the shell holds that icon (a modify that changes nothing is accepted)
//   drop-icon HWND ID  the shell forgets that icon, as a restarted shell has
//   taskbar-created    the message a restarted shell broadcasts to every top-level window
//   languages          the user's preferred UI languages, one a line
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

NOTIFYICONDATAW icon_of(const char* window, const char* id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = reinterpret_cast<HWND>(std::strtoull(window, nullptr, 16));
    data.uID = static_cast<UINT>(std::strtoul(id, nullptr, 10));
    return data;
}

std::string utf8_of(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();
    return out;
}

int languages() {
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size)) return 1;
    std::vector<wchar_t> buffer(size);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return 1;
    for (const wchar_t* at = buffer.data(); *at != L'\0'; at += wcslen(at) + 1)
        std::printf("%s\n", utf8_of(at).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "window" && argc == 2) {
        const HWND window = FindWindowW(L"DravelTrayWindow", nullptr);
        if (window == nullptr) return 1;
        std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
        return 0;
    }
    if (command == "has-icon" && argc == 4) {
        NOTIFYICONDATAW data = icon_of(argv[2], argv[3]);
        return Shell_NotifyIconW(NIM_MODIFY, &data) ? 0 : 1;
    }
    if (command == "drop-icon" && argc == 4) {
        NOTIFYICONDATAW data = icon_of(argv[2], argv[3]);
        return Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
    }
    if (command == "taskbar-created" && argc == 2) {
        const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
        if (message == 0) return 1;
        return SendNotifyMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
    }
    if (command == "languages" && argc == 2) return languages();
    std::fputs(
        "usage: dravel-e2e-tray-probe window | has-icon HWND ID | drop-icon HWND ID | "
        "taskbar-created | languages\n",
        stderr);
    return 2;
}
