// processes.hpp -- the process facility: starting programs, the running processes, their image
// paths and the version resources of program files. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velto-platform/os/os_error.hpp"
#include "velto-platform/os/windows_command_line.hpp"

namespace velto_os {

using ProcessId = std::uint32_t;

// The rights a process is opened with.
enum class ProcessAccess : std::uint8_t {
    query_limited,   // PROCESS_QUERY_LIMITED_INFORMATION
    query,           // PROCESS_QUERY_INFORMATION
    query_and_read,  // PROCESS_QUERY_INFORMATION | PROCESS_VM_READ
};

// Whose rights a program started for the user at the desktop runs with. Never this process's
// elevated ones: with no shell to take the user's token from, the start is refused.
enum class UserRights : std::uint8_t {
    own,         // this process is not elevated: its rights are the user's own
    shell_user,  // this process is elevated: the desktop shell's token, duplicated
};
[[nodiscard]] std::string_view name(UserRights rights);

// The refusal of a start for the user while this process is elevated and no desktop shell runs.
inline constexpr std::string_view NO_DESKTOP_SHELL =
    "no desktop shell runs to take the user's rights from, and the engine's own are elevated";
// ERROR_NO_SUCH_LOGON_SESSION: there is no user session to start the program in.
inline constexpr std::int64_t NO_DESKTOP_SHELL_CODE = 1312;

// Whether a started program gets this process's standard input, output and error.
enum class StdStreams : std::uint8_t { inherit, none };

struct UserStart {
    ProcessId pid = 0;
    UserRights rights = UserRights::own;
    friend bool operator==(const UserStart&, const UserStart&) = default;
};

class Processes;

// An open process. Closed when it goes out of scope unless `Processes::close` closed it first.
class ProcessHandle {
  public:
    ProcessHandle(Processes& owner, std::uintptr_t value) : owner_(&owner), value_(value) {}
    ProcessHandle(ProcessHandle&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)), value_(other.value_) {}
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    [[nodiscard]] std::uintptr_t value() const noexcept { return value_; }

  private:
    friend class Processes;
    Processes* owner_;
    std::uintptr_t value_;
};

// An image path in UTF-8. `valid_unicode` is false when the system's UTF-16 text held unpaired
// surrogates; `text` then has U+FFFD in their place.
struct ImagePath {
    std::string text;
    bool valid_unicode = true;
    friend bool operator==(const ImagePath&, const ImagePath&) = default;
};

// The processes of one tool-help snapshot, in the system's order, and the error with which the
// walk ended (ERROR_NO_MORE_FILES when it went through).
struct ProcessList {
    std::vector<ProcessId> ids;
    OsError end;
};

// One (language, code page) pair of a version resource's translation list.
struct VersionTranslation {
    std::uint16_t language = 0;
    std::uint16_t code_page = 0;
    friend bool operator==(const VersionTranslation&, const VersionTranslation&) = default;
};

// A program file's version resource as read; only the backend that read it looks inside.
struct VersionInfo {
    std::vector<std::byte> block;
};

class Processes {
  public:
    virtual ~Processes() = default;

    // Starts `program` with `args`, each reaching the program as one argument exactly as given. A
    // program named without a folder is looked up on the search path; on Windows the system
    // folders come first and the current folder is never searched. Standard input, output and
    // error are inherited; the child is not waited for and its handles are released at once.
    // Success means only that it started.
    [[nodiscard]] virtual std::expected<void, OsError> spawn_detached(
        std::string_view program, const std::vector<std::string>& args) = 0;

    // Starts the program file at `path` with the quoted path as its whole command line, inheriting
    // no handles, with this process's environment and folder. Its handles are released at once.
    [[nodiscard]] virtual std::expected<ProcessId, OsError> start_program(
        std::string_view path) = 0;

    // Starts `program` with `args` for the user at the desktop: when this process is elevated, with
    // the token of the desktop shell's process, so that nothing the user's own programs can write
    // (a keymap, a setting) runs as administrator; when no shell runs, not at all (the error
    // NO_DESKTOP_SHELL). The program is found as `spawn_detached` finds it; the command line is
    // `quoted_program_command_line` in `form`. No handles are inherited except the standard
    // streams when asked for. Success means only that it started; its handles are released at
    // once.
    [[nodiscard]] virtual std::expected<UserStart, OsError> start_for_desktop_user(
        std::string_view program, const std::vector<std::string>& args, StdStreams streams,
        ArgumentForm form) = 0;

    // The system folder (GetSystemDirectory), where the system's own programs live.
    [[nodiscard]] virtual std::expected<std::string, OsError> system_folder() = 0;

    [[nodiscard]] virtual std::expected<ProcessList, OsError> list() = 0;

    [[nodiscard]] virtual std::expected<ProcessHandle, OsError> open(ProcessId pid,
                                                                     ProcessAccess access) = 0;
    // Closes `process` now and reports how that went.
    [[nodiscard]] std::expected<void, OsError> close(ProcessHandle&& process);

    // The path of the process's main module (GetModuleFileNameEx), read into 1024 UTF-16 units;
    // an empty path is an error. Needs `query_and_read` on Windows.
    [[nodiscard]] virtual std::expected<ImagePath, OsError> module_file_name(
        const ProcessHandle& process) = 0;
    // The full image path (QueryFullProcessImageName), read into 1024 UTF-16 units.
    [[nodiscard]] virtual std::expected<ImagePath, OsError> full_image_name(
        const ProcessHandle& process) = 0;

    // GetFileVersionInfoSize: 0 is an error carrying the system's code.
    [[nodiscard]] virtual std::expected<std::uint32_t, OsError> version_info_size(
        std::string_view path) = 0;
    [[nodiscard]] virtual std::expected<VersionInfo, OsError> version_info(std::string_view path,
                                                                           std::uint32_t size) = 0;
    // "\VarFileInfo\Translation"; none when the resource has no such value.
    [[nodiscard]] virtual std::optional<std::vector<VersionTranslation>> version_translations(
        const VersionInfo& info) = 0;
    // A string value such as "\StringFileInfo\040904b0\FileDescription", converted from UTF-16
    // with invalid units replaced, NUL characters kept as the resource has them; none when the
    // resource has no such value.
    [[nodiscard]] virtual std::optional<std::string> version_string(const VersionInfo& info,
                                                                    std::string_view sub_block) = 0;

  protected:
    virtual std::expected<void, OsError> close_handle(std::uintptr_t value) noexcept = 0;

  private:
    friend class ProcessHandle;
};

// The process's backend: win32 in the Windows build; natively posix for starting programs and
// the simulated desktop for everything else.
[[nodiscard]] Processes& processes();

}  // namespace velto_os
