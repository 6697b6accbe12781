// installer_handover.hpp -- what the updater needs of the system to run a downloaded installer
// safely: a fresh folder that only administrators can change, the signer of a program file, and a
// hidden program start that is not waited for. Any thread.
//
// Natively there is no Authenticode and no PowerShell: the signer comes from a table that tests
// fill, and hidden starts are recorded, not run.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

// A new folder with a random name, created by this call (never one that existed): Windows puts
// it under the machine's ProgramData folder with a protected access list (SYSTEM and
// Administrators full control, Users read and execute), so a process of the signed-in user can
// neither change its files nor rename it; natively it is a 0755 folder under the temporary folder.
[[nodiscard]] std::expected<std::filesystem::path, OsError> create_protected_folder(
    std::string_view name_prefix);

// Removes the folders `create_protected_folder` made with `name_prefix` (their installer has run
// by the next start) and returns how many went. Others can create names beside them, so only
// real folders (never links) owned by the administrators or SYSTEM (natively: by this user) are
// removed; anything else with the prefix stays.
[[nodiscard]] std::expected<std::size_t, OsError> remove_protected_folders(
    std::string_view name_prefix);

// Why a program file has no signer that can be trusted.
struct SignatureFailure {
    std::optional<std::uint32_t> trust_status;  // WinVerifyTrust's status when it refused the file
    std::string step_error;                     // else the failing step's text
};

// The simple display name of the certificate that signed `file` (as the system gives it, not
// trimmed), once the system's trust policy accepts the signature with revocation checks of the
// whole chain from the cache only, and the signer's chain ends in a root the system trusts
// (a status of CERT_E_UNTRUSTEDROOT or CERT_E_CHAINING otherwise).
[[nodiscard]] std::expected<std::string, SignatureFailure> program_signer(
    const std::filesystem::path& file);

// The full path of a program in the system folder (System32 on Windows), e.g.
// "WindowsPowerShell\\v1.0\\powershell.exe".
[[nodiscard]] std::expected<std::filesystem::path, OsError> system_program(
    std::string_view relative);

// Starts `program` with `args` without a window and without waiting for it; its handles are
// released at once. Success means it started.
[[nodiscard]] std::expected<void, OsError> start_hidden_program(
    const std::filesystem::path& program, const std::vector<std::string>& args);

[[nodiscard]] std::uint32_t current_process_id();

// The native backends' stand-ins, for tests.
namespace sim {
// The signer of every file whose bytes are `content` (natively a file is signed by what it holds).
void set_program_signer(std::string content, std::expected<std::string, SignatureFailure> result);
struct HiddenStart {
    std::filesystem::path program;
    std::vector<std::string> args;
};
[[nodiscard]] std::vector<HiddenStart> hidden_starts();
// The next start fails with `error` (once).
void fail_next_hidden_start(OsError error);
}  // namespace sim

}  // namespace velto_os
