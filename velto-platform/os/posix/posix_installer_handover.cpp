// posix_installer_handover.cpp -- the native stand-ins: a fresh folder of our own, signers from a
// table, hidden starts recorded.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "velto-platform/os/installer_handover.hpp"
#include "velto-platform/os/random.hpp"
#include "velto-platform/os/sha256.hpp"

namespace velto_os {
namespace {

struct SimState {
    std::mutex mutex;
    // by the SHA-256 digest of the content, so a file is read piece by piece, never held whole
    std::map<std::string, std::expected<std::string, SignatureFailure>> signers;
    std::vector<sim::HiddenStart> starts;
    // Used up by the next start_hidden_program, which then fails once.
    std::optional<OsError> next_start_error;
};

SimState& state() {
    // Allocated and never deleted, so it can still be used while other static objects are being
    // destroyed at exit.
    static auto* instance = new SimState();
    return *instance;
}

constexpr std::size_t READ_PIECE = 64 * 1024;

// Must hash and format just as file_digest does, since the results of both serve as keys of the
// same map.
std::optional<std::string> digest_of(std::string_view content) {
    auto hasher = Sha256::create();
    if (!hasher || !hasher->update(content)) return std::nullopt;
    auto digest = hasher->finish();
    if (!digest) return std::nullopt;
    return lower_hex(*digest);
}

// The digest of the file, read in pieces; none when it cannot be read.
std::optional<std::string> file_digest(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    auto hasher = Sha256::create();
    if (!hasher) return std::nullopt;
    std::string piece(READ_PIECE, '\0');
    while (in) {
        // A file of 150000 bytes arrives as 65536, 65536 and 18928. The short last read sets the
        // fail state and ends the loop, so gcount, not the stream state, tells how much to hash.
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got > 0 && !hasher->update(std::string_view(piece.data(), got))) return std::nullopt;
    }
    // Reaching the end sets failbit as well, so only badbit tells a read error from a normal end.
    if (in.bad()) return std::nullopt;
    auto digest = hasher->finish();
    if (!digest) return std::nullopt;
    return lower_hex(*digest);
}

}  // namespace

std::expected<std::filesystem::path, OsError> create_protected_folder(
    std::string_view name_prefix) {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(OsError(ec.message(), ec.value()));
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto suffix = random_hex(8);
        if (!suffix) return std::unexpected(suffix.error());
        auto folder = base / (std::string(name_prefix) + *suffix);
        // mkdir fails when the name exists in any form, a link included, so a returned folder was
        // created by this call. Only EEXIST leads to another try with a new suffix; other errors
        // would just repeat.
        if (::mkdir(folder.c_str(), 0755) == 0) return folder;
        if (errno != EEXIST) return std::unexpected(OsError(std::strerror(errno), errno));
    }
    return std::unexpected(OsError("no fresh folder name found", EEXIST));
}

std::expected<std::size_t, OsError> remove_protected_folders(std::string_view name_prefix) {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(OsError(ec.message(), ec.value()));
    // The matches are collected first and removed afterwards, so the directory is not changed
    // while it is being walked.
    std::vector<std::filesystem::path> owned;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        if (!entry.path().filename().string().starts_with(name_prefix)) continue;
        struct stat info {};
        // lstat does not follow links, so a link with a matching name is not taken for a folder
        // and stays. Entries that vanished in the meantime are skipped.
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) owned.push_back(entry.path());
    }
    if (ec) return std::unexpected(OsError(ec.message(), ec.value()));
    std::size_t removed = 0;
    for (const auto& folder : owned) {
        // remove_all takes the links inside away without following them.
        std::filesystem::remove_all(folder, ec);
        // The first failure ends the call; folders removed before it stay removed, but their count
        // is not reported.
        if (ec) return std::unexpected(OsError(folder.string() + ": " + ec.message(), ec.value()));
        ++removed;
    }
    return removed;
}

// Looks the file up by its content, so a copy under another name has the same signer. A registered
// result may itself be a failure and is returned as it stands.
std::expected<std::string, SignatureFailure> program_signer(const std::filesystem::path& file) {
    const auto digest = file_digest(file);
    if (!digest) return std::unexpected(SignatureFailure{0x80092003u, {}});  // CRYPT_E_FILE_ERROR
    std::lock_guard lock(state().mutex);
    const auto found = state().signers.find(*digest);
    if (found == state().signers.end())
        return std::unexpected(SignatureFailure{0x800B0100u, {}});  // TRUST_E_NOSIGNATURE
    return found->second;
}

// Only builds the text and does not check that the program exists. On Linux a backslash is an
// ordinary character, so the result is one single path component.
std::expected<std::filesystem::path, OsError> system_program(std::string_view relative) {
    std::string path = "C:\\Windows\\System32\\";
    path += relative;
    return std::filesystem::path(path);
}

std::expected<void, OsError> start_hidden_program(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args) {
    std::lock_guard lock(state().mutex);
    // exchange takes the error out as it reads it, so just one start fails, and that start is not
    // recorded.
    if (auto error = std::exchange(state().next_start_error, std::nullopt))
        return std::unexpected(std::move(*error));
    state().starts.push_back({program, args});
    return {};
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

namespace sim {

// Registering the same content again replaces the earlier result. If the content cannot be hashed,
// nothing is registered.
void set_program_signer(std::string content, std::expected<std::string, SignatureFailure> result) {
    auto digest = digest_of(content);
    if (!digest) return;
    std::lock_guard lock(state().mutex);
    state().signers.insert_or_assign(std::move(*digest), std::move(result));
}

// Returns a copy made under the lock, so the caller can read it while further starts are recorded.
std::vector<HiddenStart> hidden_starts() {
    std::lock_guard lock(state().mutex);
    return state().starts;
}

// A second call before the next start replaces the first error; they do not queue up.
void fail_next_hidden_start(OsError error) {
    std::lock_guard lock(state().mutex);
    state().next_start_error = std::move(error);
}

}  // namespace sim
}  // namespace velto_os
