// posix_installer_handover.cpp -- the native stand-ins: a fresh folder of our own, signers from a
// table, hidden starts recorded.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "velto-platform/os/installer_handover.hpp"
#include "velto-platform/os/random.hpp"

namespace velto_os {
namespace {

struct SimState {
    std::mutex mutex;
    std::map<std::string, std::expected<std::string, SignatureFailure>> signers;  // by content
    std::vector<sim::HiddenStart> starts;
    std::optional<OsError> next_start_error;
};

SimState& state() {
    static auto* instance = new SimState();
    return *instance;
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
        if (::mkdir(folder.c_str(), 0755) == 0) return folder;
        if (errno != EEXIST) return std::unexpected(OsError(std::strerror(errno), errno));
    }
    return std::unexpected(OsError("no fresh folder name found", EEXIST));
}

std::expected<std::size_t, OsError> remove_protected_folders(std::string_view name_prefix) {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(OsError(ec.message(), ec.value()));
    std::vector<std::filesystem::path> owned;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        if (!entry.path().filename().string().starts_with(name_prefix)) continue;
        struct stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) owned.push_back(entry.path());
    }
    if (ec) return std::unexpected(OsError(ec.message(), ec.value()));
    std::size_t removed = 0;
    for (const auto& folder : owned) {
        // remove_all takes the links inside away without following them.
        std::filesystem::remove_all(folder, ec);
        if (ec) return std::unexpected(OsError(folder.string() + ": " + ec.message(), ec.value()));
        ++removed;
    }
    return removed;
}

std::expected<std::string, SignatureFailure> program_signer(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected(SignatureFailure{0x80092003u, {}});  // CRYPT_E_FILE_ERROR
    const std::string content(std::istreambuf_iterator<char>(in), {});
    std::lock_guard lock(state().mutex);
    const auto found = state().signers.find(content);
    if (found == state().signers.end())
        return std::unexpected(SignatureFailure{0x800B0100u, {}});  // TRUST_E_NOSIGNATURE
    return found->second;
}

std::expected<std::filesystem::path, OsError> system_program(std::string_view relative) {
    std::string path = "C:\\Windows\\System32\\";
    path += relative;
    return std::filesystem::path(path);
}

std::expected<void, OsError> start_hidden_program(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args) {
    std::lock_guard lock(state().mutex);
    if (auto error = std::exchange(state().next_start_error, std::nullopt))
        return std::unexpected(std::move(*error));
    state().starts.push_back({program, args});
    return {};
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

namespace sim {

void set_program_signer(std::string content, std::expected<std::string, SignatureFailure> result) {
    std::lock_guard lock(state().mutex);
    state().signers.insert_or_assign(std::move(content), std::move(result));
}

std::vector<HiddenStart> hidden_starts() {
    std::lock_guard lock(state().mutex);
    return state().starts;
}

void fail_next_hidden_start(OsError error) {
    std::lock_guard lock(state().mutex);
    state().next_start_error = std::move(error);
}

}  // namespace sim
}  // namespace velto_os
