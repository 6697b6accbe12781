// sha256.hpp -- SHA-256 digests, fed piece by piece (OpenSSL's libcrypto on Linux, BCrypt on
// Windows). One object per digest, one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "velto-platform/os/os_error.hpp"

namespace velto_os {

class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;

    // Fails only when the system's provider cannot be opened.
    [[nodiscard]] static std::expected<Sha256, OsError> create();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    [[nodiscard]] std::expected<void, OsError> update(std::string_view bytes);
    // The digest of everything fed; the object is used up.
    [[nodiscard]] std::expected<Digest, OsError> finish();

    struct State;

  private:
    explicit Sha256(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// 64 lower-case hexadecimal digits.
[[nodiscard]] std::string lower_hex(const Sha256::Digest& digest);

}  // namespace velto_os
