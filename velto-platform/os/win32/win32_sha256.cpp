// win32_sha256.cpp -- SHA-256 on BCrypt's hash objects.
// bcrypt.h needs the types of windows.h first.
#include <windows.h>

#include <bcrypt.h>

#include "velto-platform/os/sha256.hpp"

namespace velto_os {
namespace {

// Puts the failed step and the signed decimal status in the message; 0xC0000008 appears as
// -1073741816. The status is an NTSTATUS, not a Win32 error code.
OsError bcrypt_error(const char* step, NTSTATUS status) {
    return OsError(std::string(step) + " failed with status " + std::to_string(status),
                   static_cast<std::int64_t>(status));
}

}  // namespace

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash goes first, since it was created from the algorithm provider. The null checks cover
    // a create() that failed halfway.
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because the unique_ptr can delete a State only where that type is complete. A
// moved-from object has a null state_ and must not be updated or finished.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

std::expected<Sha256, OsError> Sha256::create() {
    auto state = std::make_unique<State>();
    if (NTSTATUS status =
            BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
        status < 0)
        return std::unexpected(bcrypt_error("BCryptOpenAlgorithmProvider", status));
    // With no buffer passed for the hash object, BCrypt allocates and frees that memory itself.
    if (NTSTATUS status =
            BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0);
        status < 0)
        return std::unexpected(bcrypt_error("BCryptCreateHash", status));
    return Sha256(std::move(state));
}

std::expected<void, OsError> Sha256::update(std::string_view bytes) {
    while (!bytes.empty()) {
        // Keeps each length within a ULONG: 0x50000000 bytes go in as 0x40000000 and then
        // 0x10000000.
        const ULONG size =
            bytes.size() > 0x4000'0000 ? 0x4000'0000 : static_cast<ULONG>(bytes.size());
        // BCryptHashData takes a non-const pointer but does not modify the input.
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (NTSTATUS status = BCryptHashData(state_->hash, data, size, 0); status < 0)
            return std::unexpected(bcrypt_error("BCryptHashData", status));
        bytes.remove_prefix(size);
    }
    return {};
}

std::expected<Sha256::Digest, OsError> Sha256::finish() {
    Digest digest{};
    // The buffer length must equal the hash length exactly. The hash was not created as reusable,
    // so no update or second finish may follow.
    if (NTSTATUS status =
            BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0);
        status < 0)
        return std::unexpected(bcrypt_error("BCryptFinishHash", status));
    return digest;
}

}  // namespace velto_os
