// posix_sha256.cpp -- SHA-256 on OpenSSL's EVP interface.
#include <openssl/evp.h>

#include "velto-platform/os/sha256.hpp"

namespace velto_os {

// Defined here, so that users of the header need no OpenSSL types.
struct Sha256::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context;
};

Sha256::Sha256(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from object has no state left; update and finish would dereference null, so it may only
// be destroyed or assigned to.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
// Defaulted here because unique_ptr can delete State only where the type is complete.
Sha256::~Sha256() = default;

std::expected<Sha256, OsError> Sha256::create() {
    auto state = std::make_unique<State>();
    state->context.reset(EVP_MD_CTX_new());
    if (!state->context || EVP_DigestInit_ex(state->context.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(OsError("EVP_DigestInit_ex failed"));
    return Sha256(std::move(state));
}

// Pieces add up: "ab" and then "c" give the digest of "abc".
std::expected<void, OsError> Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1)
        return std::unexpected(OsError("EVP_DigestUpdate failed"));
    return {};
}

// Ends the calculation. The context is not initialised again, so a further digest needs a new
// object from create.
std::expected<Sha256::Digest, OsError> Sha256::finish() {
    Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->context.get(), digest.data(), &size) != 1 ||
        size != digest.size())
        return std::unexpected(OsError("EVP_DigestFinal_ex failed"));
    return digest;
}

}  // namespace velto_os
