// win32_installer_handover.cpp -- the protected folder, Authenticode's signer (WinVerifyTrust) and
// the hidden start (CreateProcessW).
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

#include "velto-platform/os/installer_handover.hpp"
#include "velto-platform/os/random.hpp"
#include "velto-platform/os/win32/win32_text.hpp"
#include "velto-platform/os/windows_command_line.hpp"

namespace velto_os {
namespace {

// FOLDERID_ProgramData, spelled out so no uuid library has to provide the symbol.
constexpr GUID PROGRAM_DATA = {
    0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};

// Protected (no inherited entries): SYSTEM and Administrators full control, Users read and
// execute, for the folder and everything created in it.
constexpr wchar_t PROTECTED_FOLDER_SDDL[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// The HRESULT of the lookup becomes the error's code.
std::expected<std::wstring, OsError> program_data_folder() {
    PWSTR raw = nullptr;
    const HRESULT found = SHGetKnownFolderPath(PROGRAM_DATA, KF_FLAG_DEFAULT, nullptr, &raw);
    std::wstring base = SUCCEEDED(found) && raw != nullptr ? std::wstring(raw) : L"";
    // The buffer is freed after the copy and on failure too, as the shell asks; CoTaskMemFree
    // accepts null.
    CoTaskMemFree(raw);
    if (base.empty())
        return std::unexpected(
            OsError("SHGetKnownFolderPath(ProgramData) failed", static_cast<std::int64_t>(found)));
    return base;
}

// Whether the folder's owner is the Administrators group or SYSTEM: a folder the signed-in user
// made is theirs, and they cannot give it to either.
bool owned_by_administrators(const std::wstring& folder) {
    // `owner` points into the descriptor, so the descriptor is freed only after both comparisons.
    // A folder whose owner cannot be read counts as not owned, and remove_protected_folders then
    // leaves it alone.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool administrators =
        owner != nullptr && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                             IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(descriptor);
    return administrators;
}

}  // namespace

// Works in two passes: it first lists the matching folders with the right owner, then deletes
// them, so the search never runs over a directory that is being changed. The prefix alone picks
// the candidates and must be distinctive, since an empty one would match every folder in
// ProgramData. The first failed deletion ends the run with an error, and folders removed before it
// stay removed.
std::expected<std::size_t, OsError> remove_protected_folders(std::string_view name_prefix) {
    auto base = program_data_folder();
    if (!base) return std::unexpected(base.error());
    auto prefix = win32::widen(name_prefix);
    if (!prefix) return std::unexpected(prefix.error());
    const std::wstring pattern = *base + L"\\" + *prefix + L"*";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // No match is the normal case when nothing was left behind, so it gives 0 and not an
        // error.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return std::size_t{0};
        return std::unexpected(win32::last_error());
    }
    std::vector<std::wstring> owned;
    do {
        // Plain files are passed over, and so are junctions and symbolic links, whose content lies
        // somewhere else.
        const DWORD attributes = found.dwFileAttributes;
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
            (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            continue;
        const std::wstring folder = *base + L"\\" + found.cFileName;
        if (owned_by_administrators(folder)) owned.push_back(folder);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::size_t removed = 0;
    for (const auto& folder : owned) {
        // Only the administrators could write into it, so it holds no link of someone else's.
        std::error_code ec;
        // With the error_code argument a failure is reported through `ec` instead of an exception.
        std::filesystem::remove_all(std::filesystem::path(folder), ec);
        if (ec)
            return std::unexpected(
                OsError(win32::narrow_lossy(folder) + ": " + ec.message(), ec.value()));
        ++removed;
    }
    return removed;
}

// The access list is handed to CreateDirectoryW itself, so the folder never exists with the
// entries it would inherit from ProgramData. Setting it afterwards would leave a gap in which
// others could open or fill the folder.
std::expected<std::filesystem::path, OsError> create_protected_folder(
    std::string_view name_prefix) {
    auto program_data = program_data_folder();
    if (!program_data) return std::unexpected(program_data.error());
    const std::wstring& base = *program_data;
    auto prefix = win32::widen(name_prefix);
    if (!prefix) return std::unexpected(prefix.error());

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            PROTECTED_FOLDER_SDDL, SDDL_REVISION_1, &descriptor, nullptr))
        return std::unexpected(win32::last_error());
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
    // This error stays in place only if all eight names were taken; each other way out of the loop
    // overwrites it.
    std::expected<std::filesystem::path, OsError> result =
        std::unexpected(OsError("no fresh folder name found", ERROR_ALREADY_EXISTS));
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto suffix = random_hex(8);
        if (!suffix) {
            result = std::unexpected(suffix.error());
            break;
        }
        // Hex digits are ASCII, so copying each char into a wchar_t is a correct conversion.
        const std::wstring folder =
            base + L"\\" + *prefix + std::wstring(suffix->begin(), suffix->end());
        // Fails when the name exists, so a folder made beforehand by someone else is never used.
        if (CreateDirectoryW(folder.c_str(), &attributes)) {
            result = std::filesystem::path(folder);
            break;
        }
        // Only a taken name is worth another try; an error such as access denied would come again
        // with the next name. The code is read here, before LocalFree could change it.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            result = std::unexpected(win32::last_error());
            break;
        }
    }
    // The loop is left by break and never by return, so the descriptor is freed once on every
    // path.
    LocalFree(descriptor);
    return result;
}

// A failure carries either a code, when the signature or its chain is refused, or a text, when a
// helper gives no data. WinVerifyTrust keeps state that must be closed exactly once, so each
// return after it goes through `close`, directly or by way of `failed`.
std::expected<std::string, SignatureFailure> program_signer(const std::filesystem::path& file) {
    const std::wstring path = file.wstring();
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = path.c_str();
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // Revocation is checked for the whole chain, but WTD_CACHE_ONLY_URL_RETRIEVAL below limits it
    // to what is cached locally, so the check does not wait on the network.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    // VERIFY leaves its results in hWVTStateData, where the WTHelper calls find them; they last
    // until the CLOSE call.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(nullptr), &action, &data);
    const auto close = [&] {
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(nullptr), &action, &data);
    };
    // The state has to be closed after a refused signature as well.
    if (status != 0) {
        close();
        return std::unexpected(SignatureFailure{static_cast<std::uint32_t>(status), {}});
    }
    const auto failed = [&](std::string text) -> std::expected<std::string, SignatureFailure> {
        close();
        return std::unexpected(SignatureFailure{std::nullopt, std::move(text)});
    };
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    if (!provider) return failed("WTHelperProvDataFromStateData returned null");
    // Index 0 with FALSE picks the first signer of the file itself and not a countersigner, such
    // as a timestamp's.
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer) return failed("WTHelperGetProvSignerFromChain returned null");
    // Windows refuses a chain that does not end in a trusted root before this point; Wine's
    // policy accepts it, so the chain's own status is read as well.
    if (signer->pChainContext != nullptr) {
        const DWORD chain = signer->pChainContext->TrustStatus.dwErrorStatus;
        std::optional<std::uint32_t> refused;
        // If both bits are set, the untrusted root is the one reported.
        if ((chain & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0)
            refused = static_cast<std::uint32_t>(CERT_E_UNTRUSTEDROOT);
        else if ((chain & CERT_TRUST_IS_PARTIAL_CHAIN) != 0)
            refused = static_cast<std::uint32_t>(CERT_E_CHAINING);
        if (refused) {
            close();
            return std::unexpected(SignatureFailure{refused, {}});
        }
    }
    // Index 0 is the signer's own certificate; higher indexes lead up to its issuers.
    CRYPT_PROVIDER_CERT* certificate = WTHelperGetProvCertFromChain(signer, 0);
    if (!certificate) return failed("WTHelperGetProvCertFromChain returned null");
    if (!certificate->pCert) return failed("CRYPT_PROVIDER_CERT.pCert is null");
    // The length counts the terminator, so 1 means an empty name and is refused. A name of four
    // letters gives 5: the buffer takes 5 characters and is cut to 4 at the end.
    const DWORD length = CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0,
                                            nullptr, nullptr, 0);
    if (length < 2) return failed("CertGetNameStringW returned no data");
    std::wstring name(length, L'\0');
    if (CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr,
                           name.data(), length) == 0)
        return failed("CertGetNameStringW second call returned 0");
    // The certificate belongs to the state, so closing has to wait until the name has been copied
    // out.
    close();
    name.resize(length - 1);
    return win32::narrow_lossy(name);
}

// Builds an absolute path, so starting the program needs no search through the current folder or
// PATH. Whether the file exists is not checked.
std::expected<std::filesystem::path, OsError> system_program(std::string_view relative) {
    wchar_t folder[MAX_PATH] = {};
    const UINT size = GetSystemDirectoryW(folder, MAX_PATH);
    // On success the size leaves out the terminator; a buffer that is too small gives the size
    // needed instead, hence the upper check.
    if (size == 0 || size >= MAX_PATH) return std::unexpected(win32::last_error());
    auto rest = win32::widen(relative);
    if (!rest) return std::unexpected(rest.error());
    return std::filesystem::path(std::wstring(folder, size) + L"\\" + *rest);
}

// The program is named twice: as the application, which decides what is started, and at the head
// of the command line, where the new process expects its own name.
std::expected<void, OsError> start_hidden_program(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args) {
    const std::string program_text = win32::narrow_lossy(program.wstring());
    auto line = quoted_program_command_line(program_text, args);
    if (!line) return std::unexpected(line.error());
    auto wide_line = win32::widen(*line);
    if (!wide_line) return std::unexpected(wide_line.error());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    // The FALSE keeps this process's handles from being inherited.
    if (!CreateProcessW(program.wstring().c_str(), wide_line->data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started))
        return std::unexpected(win32::last_error());
    // Closing the handles does not end the program. It runs on by itself, and success here only
    // means that it was started.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return {};
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(GetCurrentProcessId());
}

}  // namespace velto_os
