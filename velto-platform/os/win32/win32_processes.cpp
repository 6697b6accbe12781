// win32_processes.cpp -- CreateProcessW (and CreateProcessWithTokenW with the shell's token for
// programs started for the user while elevated), tool-help snapshots, process queries and version
// resources. A bare program name is resolved here, not by CreateProcessW, whose search tries the
// current folder before the system folders: this program runs elevated, and a planted copy there
// would run with its rights.
#include <windows.h>
// After windows.h:
#include <psapi.h>
#include <tlhelp32.h>
#include <winver.h>

#include <array>
#include <optional>

#include "velto-platform/os/processes.hpp"
#include "velto-platform/os/win32/win32_text.hpp"
#include "velto-platform/os/windows_command_line.hpp"

namespace velto_os {
namespace {

using win32::last_error;
using win32::system_error;
using win32::widen;

// Image paths are read into this many UTF-16 units; longer ones are cut by the system.
constexpr DWORD PATH_UNITS = 1024;

// Translates the portable access level into the Win32 mask for OpenProcess. Reading the other
// process's memory is asked for only at the widest level, because Windows refuses the whole open
// when one right of the mask is denied.
DWORD access_rights(ProcessAccess access) {
    switch (access) {
        case ProcessAccess::query_limited:
            return PROCESS_QUERY_LIMITED_INFORMATION;
        case ProcessAccess::query:
            return PROCESS_QUERY_INFORMATION;
        case ProcessAccess::query_and_read:
            return PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
    }
    // Reached only by a value outside the enumerators, which gets the narrowest rights.
    return PROCESS_QUERY_LIMITED_INFORMATION;
}

HANDLE as_handle(const ProcessHandle& process) {
    return reinterpret_cast<HANDLE>(process.value());
}

// Closes a tool-help snapshot when it goes out of scope.
struct SnapshotCloser {
    HANDLE handle;
    ~SnapshotCloser() { CloseHandle(handle); }
};

// True only for an existing path that is not a directory. A path whose attributes cannot be read
// counts as no file, so the search moves on to the next candidate.
bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Calls one of the system's folder getters, which return the length without the terminator on
// success and the needed size when the buffer is too small. C:\Windows\System32 gives 19 and
// becomes a 19-unit string; 0 or a value above MAX_PATH gives an empty string, which callers read
// as failure.
std::wstring folder_from(UINT (*get)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = get(buffer, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH ? std::wstring(buffer, length) : std::wstring();
}

// The system folder, the Windows folder, then each folder of PATH.
std::vector<std::wstring> search_folders() {
    std::vector<std::wstring> folders;
    for (auto get : {&GetSystemDirectoryW, &GetWindowsDirectoryW}) {
        std::wstring folder = folder_from(get);
        if (!folder.empty()) folders.push_back(std::move(folder));
    }
    // The first call returns the size with the terminator, the second the length without it. For a
    // PATH of 9 units that is 10 and then 9, so the resize below drops the terminator. Zero here
    // means PATH is unset or empty, and the system folders are the whole list.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return folders;
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    std::size_t begin = 0;
    // The last entry has no semicolon after it, so its end is the string's end, and the step past
    // that ends the loop. For A;;B the entries are A, an empty one and B; begin then becomes 5,
    // beyond the size of 4.
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find(L';', begin), path.size());
        std::wstring folder = path.substr(begin, end - begin);
        // Quotes around an entry are not part of the folder's name. The size check keeps a lone
        // quote from being taken as both the opening and the closing one.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"')
            folder = folder.substr(1, folder.size() - 2);
        // An empty entry would mean the current folder.
        if (!folder.empty()) folders.push_back(std::move(folder));
        begin = end + 1;
    }
    return folders;
}

// Turns a program name into the file CreateProcessW is given. A name with a slash, backslash or
// colon is a path already and comes back unchanged, without a check that it exists. A bare name is
// looked up in the search_folders order, and the first existing file wins.
std::expected<std::wstring, OsError> resolve_program(const std::wstring& program) {
    if (program.find_first_of(L"\\/:") != std::wstring::npos) return program;
    std::vector<std::wstring> names{program};
    // A name without a dot is tried with .exe first and then as it stands, both within one folder
    // before the next folder is looked at. So "tool" gives tool.exe, then tool; "tool.com" is
    // tried only as written.
    if (program.find(L'.') == std::wstring::npos) names.insert(names.begin(), program + L".exe");
    for (const std::wstring& folder : search_folders()) {
        const std::wstring prefix =
            folder.back() == L'\\' || folder.back() == L'/' ? folder : folder + L'\\';
        for (const std::wstring& name : names) {
            if (is_file(prefix + name)) return prefix + name;
        }
    }
    return std::unexpected(system_error(ERROR_FILE_NOT_FOUND));
}

// Duplicates of the standard handles that the child may inherit; closed with this object.
class InheritableStdHandles {
  public:
    // Copies are made inheritable instead of changing the process's own handles. A stream that is
    // missing or cannot be duplicated stays null, and the other streams are still handed over.
    InheritableStdHandles() {
        const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
        for (int i = 0; i < 3; ++i) {
            const HANDLE own = GetStdHandle(ids[i]);
            if (own == nullptr || own == INVALID_HANDLE_VALUE) continue;
            HANDLE copy = nullptr;
            if (DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                                DUPLICATE_SAME_ACCESS))
                handles_[i] = copy;
        }
    }
    ~InheritableStdHandles() {
        for (HANDLE h : handles_)
            if (h != nullptr) CloseHandle(h);
    }
    // Two objects holding the same handles would close them twice.
    InheritableStdHandles(const InheritableStdHandles&) = delete;
    InheritableStdHandles& operator=(const InheritableStdHandles&) = delete;

    // Decides both whether startup_with fills in the handles and whether the callers let
    // CreateProcessW inherit; the two must agree, since STARTF_USESTDHANDLES needs inheritance
    // switched on.
    [[nodiscard]] bool any() const {
        return handles_[0] != nullptr || handles_[1] != nullptr || handles_[2] != nullptr;
    }
    [[nodiscard]] HANDLE input() const { return handles_[0]; }
    [[nodiscard]] HANDLE output() const { return handles_[1]; }
    [[nodiscard]] HANDLE error() const { return handles_[2]; }

  private:
    HANDLE handles_[3] = {nullptr, nullptr, nullptr};
};

// Start-up information that hands the child the given standard handles, when there are any.
STARTUPINFOW startup_with(const InheritableStdHandles& std_handles) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (std_handles.any()) {
        // With this flag the child takes all three fields as they are, so a stream that could not
        // be duplicated reaches it as a null handle.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = std_handles.input();
        startup.hStdOutput = std_handles.output();
        startup.hStdError = std_handles.error();
    }
    return startup;
}

// The program file to run and the command line in UTF-16; CreateProcessW may write into the
// line's buffer.
struct PreparedStart {
    std::wstring application;
    std::wstring line;
};

// Gathers what can fail before a process is created: building the line, converting both texts and
// finding the file. The line comes in as an expected value so that callers can pass a builder's
// result unchecked, and its error is returned first. The resolved file goes into application, so
// CreateProcessW does no search of its own.
std::expected<PreparedStart, OsError> prepare_start(
    std::string_view program, const std::expected<std::string, OsError>& line) {
    if (!line) return std::unexpected(line.error());
    auto wide_line = widen(*line);
    if (!wide_line) return std::unexpected(std::move(wide_line.error()));
    auto wide_program = widen(program);
    if (!wide_program) return std::unexpected(std::move(wide_program.error()));
    auto application = resolve_program(*wide_program);
    if (!application) return std::unexpected(std::move(application.error()));
    return PreparedStart{std::move(*application), std::move(*wide_line)};
}

// Closes a handle when it goes out of scope.
struct HandleCloser {
    HANDLE handle = nullptr;
    // Lets start_for_desktop_user declare an empty holder first and fill it only when a shell
    // token is needed.
    HandleCloser() = default;
    explicit HandleCloser(HANDLE h) : handle(h) {}
    HandleCloser(const HandleCloser&) = delete;
    HandleCloser& operator=(const HandleCloser&) = delete;
    ~HandleCloser() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

// Reads the elevation flag from this process's own token. TOKEN_QUERY is the only right the query
// needs, and the closer releases the token on both outcomes.
bool is_elevated() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return false;
    const HandleCloser closer(own);
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    return GetTokenInformation(own, TokenElevation, &elevation, sizeof(elevation), &length) &&
           elevation.TokenIsElevated != 0;
}

// A primary token of the desktop shell's process (the user's own rights, not elevated); null
// when no shell window exists. A shell that exists but whose token cannot be taken is an error:
// falling back to our own token then would run the program as administrator.
std::expected<HANDLE, OsError> shell_user_token() {
    const HWND shell = GetShellWindow();
    if (shell == nullptr) return nullptr;
    DWORD pid = 0;
    GetWindowThreadProcessId(shell, &pid);
    // The shell's window can vanish between the two calls; no owner is then treated like no shell.
    if (pid == 0) return nullptr;
    // The limited right is enough to open the process's token, and it is granted in more cases
    // than the full query right.
    const HandleCloser process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (process.handle == nullptr) return std::unexpected(last_error());
    HANDLE token = nullptr;
    // The error is built before the closers run on return, so their CloseHandle calls cannot
    // overwrite the thread's last error.
    if (!OpenProcessToken(process.handle, TOKEN_DUPLICATE, &token))
        return std::unexpected(last_error());
    const HandleCloser shell_token(token);
    HANDLE primary = nullptr;
    // Starting a process needs a primary token, so the shell's token is duplicated into one with
    // the rights CreateProcessWithTokenW asks for.
    if (!DuplicateTokenEx(shell_token.handle,
                          TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY |
                              TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID,
                          nullptr, SecurityImpersonation, TokenPrimary, &primary))
        return std::unexpected(last_error());
    // The caller owns this handle and must close it; the process handle and the shell's own token
    // are closed here.
    return primary;
}

class Win32Processes final : public Processes {
  public:
    // Starts a program with the desktop user's rights. When this process is not elevated its own
    // rights are used; when it is, the shell's token is borrowed, and failing to get one ends the
    // call before anything starts. The result tells the caller which rights were used.
    [[nodiscard]] std::expected<UserStart, OsError> start_for_desktop_user(
        std::string_view program, const std::vector<std::string>& args, StdStreams streams,
        ArgumentForm form) override {
        auto prepared = prepare_start(program, quoted_program_command_line(program, args, form));
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        UserRights rights = UserRights::own;
        // Declared outside the branch so that the token stays open until the process has been
        // created.
        HandleCloser token;
        if (is_elevated()) {
            auto shell = shell_user_token();
            if (!shell) return std::unexpected(std::move(shell.error()));
            // Our own token would run the program as administrator.
            if (*shell == nullptr)
                return std::unexpected(
                    OsError(std::string(NO_DESKTOP_SHELL), NO_DESKTOP_SHELL_CODE));
            token.handle = *shell;
            rights = UserRights::shell_user;
        }

        PROCESS_INFORMATION info{};
        if (token.handle != nullptr) {
            // CreateProcessWithTokenW has no switch for inheriting handles, so the streams choice
            // has no effect on this path.
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            // The user's own environment block, built from their profile.
            if (!CreateProcessWithTokenW(token.handle, 0, prepared->application.c_str(),
                                         prepared->line.data(), 0, nullptr, nullptr, &startup,
                                         &info))
                return std::unexpected(last_error());
        } else {
            // The duplicates are made only when asked for, and live to the end of this block
            // because the child must inherit them while CreateProcessW runs.
            std::optional<InheritableStdHandles> std_handles;
            if (streams == StdStreams::inherit) std_handles.emplace();
            const bool inherit = std_handles && std_handles->any();
            STARTUPINFOW startup = inherit ? startup_with(*std_handles) : STARTUPINFOW{};
            // Needed for the plain STARTUPINFOW, whose size field is still zero; startup_with has
            // already set its own.
            startup.cb = sizeof(startup);
            if (!CreateProcessW(prepared->application.c_str(), prepared->line.data(), nullptr,
                                nullptr, inherit ? TRUE : FALSE, 0, nullptr, nullptr, &startup,
                                &info))
                return std::unexpected(last_error());
        }
        // Closing these handles does not end the program; it only gives up this process's hold on
        // it. The id is a plain number and stays readable afterwards.
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return UserStart{static_cast<ProcessId>(info.dwProcessId), rights};
    }

    [[nodiscard]] std::expected<std::string, OsError> system_folder() override {
        const std::wstring folder = folder_from(&GetSystemDirectoryW);
        if (folder.empty()) return std::unexpected(last_error());
        return win32::narrow_lossy(folder);
    }

    // Starts the program with this process's own rights, elevated or not, and passes on whatever
    // standard handles exist. Detached means that nothing is kept: no handle and no id, so the
    // caller cannot wait for it.
    [[nodiscard]] std::expected<void, OsError> spawn_detached(
        std::string_view program, const std::vector<std::string>& args) override {
        auto prepared = prepare_start(program, windows_command_line(program, args));
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        // Has to outlive CreateProcessW, because startup holds these same handle values without
        // owning them.
        const InheritableStdHandles std_handles;
        STARTUPINFOW startup = startup_with(std_handles);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(prepared->application.c_str(), prepared->line.data(), nullptr, nullptr,
                            std_handles.any() ? TRUE : FALSE, 0, nullptr, nullptr, &startup, &info))
            return std::unexpected(system_error(GetLastError()));
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return {};
    }

    [[nodiscard]] std::expected<ProcessId, OsError> start_program(std::string_view path) override {
        // A quote cannot be part of a Windows path, and inside the quoted command line it would
        // end the program's name early and turn the rest into arguments.
        if (path.empty() || path.find('"') != std::string_view::npos)
            return std::unexpected(system_error(ERROR_INVALID_NAME));
        auto application = widen(path);
        if (!application) return std::unexpected(std::move(application.error()));
        // The quotes keep a path with spaces, such as C:\My Tools\a.exe, together as the program's
        // first argument. The file itself comes from the application parameter, so it is neither
        // searched for nor given an extension.
        std::wstring line = L"\"" + *application + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &info))
            return std::unexpected(last_error());
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return static_cast<ProcessId>(info.dwProcessId);
    }

    // Walks one snapshot and collects the process ids. Failing to take the snapshot is an error,
    // while a failure during the walk still returns the ids gathered so far, with the reason in
    // end.
    [[nodiscard]] std::expected<ProcessList, OsError> list() override {
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        if (snapshot == INVALID_HANDLE_VALUE) return std::unexpected(last_error());
        const SnapshotCloser closer{snapshot};
        ProcessList list;
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless the size is filled in beforehand.
        entry.dwSize = sizeof(entry);
        BOOL more = Process32FirstW(snapshot, &entry);
        while (more) {
            list.ids.push_back(static_cast<ProcessId>(entry.th32ProcessID));
            more = Process32NextW(snapshot, &entry);
        }
        // A complete walk ends with ERROR_NO_MORE_FILES, so the caller can tell it from one that
        // broke off. It is read here, before the closer's CloseHandle can change it.
        list.end = last_error();
        return list;
    }

    [[nodiscard]] std::expected<ProcessHandle, OsError> open(ProcessId pid,
                                                             ProcessAccess access) override {
        const HANDLE handle = OpenProcess(access_rights(access), FALSE, static_cast<DWORD>(pid));
        if (handle == nullptr) return std::unexpected(last_error());
        // The handle travels as an integer together with this object, whose close_handle is the
        // matching release.
        return ProcessHandle(*this, reinterpret_cast<std::uintptr_t>(handle));
    }

    [[nodiscard]] std::expected<ImagePath, OsError> module_file_name(
        const ProcessHandle& process) override {
        std::array<wchar_t, PATH_UNITS> buffer{};
        // A null module asks for the process's executable. The call reads the other process's
        // memory, so the handle should come from ProcessAccess::query_and_read.
        const DWORD length =
            K32GetModuleFileNameExW(as_handle(process), nullptr, buffer.data(), PATH_UNITS);
        if (length == 0) return std::unexpected(last_error());
        return win32::narrow_path(std::wstring_view(buffer.data(), length));
    }

    [[nodiscard]] std::expected<ImagePath, OsError> full_image_name(
        const ProcessHandle& process) override {
        std::array<wchar_t, PATH_UNITS> buffer{};
        // Goes in as the buffer's capacity and comes back as the path's length without the
        // terminator. Limited query access is enough for this call, unlike module_file_name.
        DWORD length = PATH_UNITS;
        if (!QueryFullProcessImageNameW(as_handle(process), 0, buffer.data(), &length))
            return std::unexpected(last_error());
        return win32::narrow_path(std::wstring_view(buffer.data(), length));
    }

    // First of two steps: the size returned here is what version_info expects for the same path. A
    // file without version resources gives an error, not zero.
    [[nodiscard]] std::expected<std::uint32_t, OsError> version_info_size(
        std::string_view path) override {
        auto wide = widen(path);
        if (!wide) return std::unexpected(std::move(wide.error()));
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeW(wide->c_str(), &ignored);
        if (size == 0) return std::unexpected(last_error());
        return static_cast<std::uint32_t>(size);
    }

    [[nodiscard]] std::expected<VersionInfo, OsError> version_info(std::string_view path,
                                                                   std::uint32_t size) override {
        auto wide = widen(path);
        if (!wide) return std::unexpected(std::move(wide.error()));
        VersionInfo info;
        info.block.resize(size);
        if (!GetFileVersionInfoW(wide->c_str(), 0, size, info.block.data()))
            return std::unexpected(last_error());
        return info;
    }

    // Lists the language and code page pairs of the version block, which callers need to form the
    // names of its strings. No table gives nullopt, and the pairs are copied because value points
    // into the block.
    [[nodiscard]] std::optional<std::vector<VersionTranslation>> version_translations(
        const VersionInfo& info) override {
        void* value = nullptr;
        UINT length = 0;
        if (info.block.empty() ||
            !VerQueryValueW(info.block.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
            value == nullptr)
            return std::nullopt;
        std::vector<VersionTranslation> pairs;
        const auto* words = static_cast<const WORD*>(value);
        // The length is in bytes here. Eight bytes are four words and give two pairs; six bytes
        // are three words and give one, since the odd word has no partner.
        for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2)
            pairs.push_back(
                {static_cast<std::uint16_t>(words[i]), static_cast<std::uint16_t>(words[i + 1])});
        return pairs;
    }

    // Looks up one string by its full sub-block name. A name that cannot be converted, an empty
    // block and a missing entry all give nullopt, so the caller cannot tell them apart.
    [[nodiscard]] std::optional<std::string> version_string(const VersionInfo& info,
                                                            std::string_view sub_block) override {
        auto wide = widen(sub_block);
        if (!wide || info.block.empty()) return std::nullopt;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(info.block.data(), wide->c_str(), &value, &length) || value == nullptr)
            return std::nullopt;
        // For string values the length counts UTF-16 units.
        return win32::narrow_lossy(std::wstring_view(static_cast<const wchar_t*>(value), length));
    }

  private:
    std::expected<void, OsError> close_handle(std::uintptr_t value) noexcept override {
        if (!CloseHandle(reinterpret_cast<HANDLE>(value))) return std::unexpected(last_error());
        return {};
    }
};

}  // namespace

Processes& processes() {
    static Win32Processes instance;
    return instance;
}

}  // namespace velto_os
