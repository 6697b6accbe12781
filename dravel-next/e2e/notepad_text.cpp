// notepad_text.cpp -- dravel-e2e-notepad-text FILE [--clear]: writes the text of the open Notepad
// window's edit control to FILE in UTF-8 (or, with --clear, empties the control first and writes
// nothing). Exit status 1 when no Notepad window is found.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

HWND find_edit() {
    const HWND notepad = FindWindowW(L"Notepad", nullptr);
    if (notepad == nullptr) return nullptr;
    return FindWindowExW(notepad, nullptr, L"Edit", nullptr);
}

std::string utf8_of(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: dravel-e2e-notepad-text FILE [--clear]\n", stderr);
        return 2;
    }
    const HWND edit = find_edit();
    if (edit == nullptr) return 1;
    const bool clear = argc > 2 && std::string(argv[2]) == "--clear";
    std::string text;
    if (clear) {
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    } else {
        const auto length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
        std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(edit, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
        text = utf8_of(std::wstring(buffer.data()));
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return 0;
}
