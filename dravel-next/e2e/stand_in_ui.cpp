// stand_in_ui.cpp -- installed as DravelUI.exe beside the engine by the Wine runs: writes what the
// engine gives the UI program it starts (SOCKET_PORT, SOCKET_TOKEN and LOCALE, one "NAME=value" a
// line) to the file named by DRAVEL_E2E_UI_ENV, through a temporary file and one rename so the
// reader never sees half of it, and ends. The test then connects in its place.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string variable(const char* name) {
    char buffer[512];
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    return n > 0 && n < sizeof(buffer) ? std::string(buffer, n) : std::string();
}

}  // namespace

int main() {
    const std::string target = variable("DRAVEL_E2E_UI_ENV");
    if (target.empty()) return 2;
    const std::string temporary = target + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) return 1;
    for (const char* name : {"SOCKET_PORT", "SOCKET_TOKEN", "LOCALE"})
        std::fprintf(file, "%s=%s\n", name, variable(name).c_str());
    if (std::fclose(file) != 0) return 1;
    return MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
