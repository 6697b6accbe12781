#include "velto-engine/socket_server/server_token.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-platform/os/random.hpp"

namespace velto_engine::socket_server {

namespace {
constexpr std::string_view ALPHABET =
    "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
static_assert(ALPHABET.size() == 64);

std::once_flag token_once;
std::string token_value;
std::atomic<std::uint16_t> port_value{0};

const std::string& token() {
    std::call_once(token_once, [] {
        // One secure byte per character; its low six bits pick among 64, so all are equally
        // likely.
        std::array<std::byte, TOKEN_LENGTH> bytes{};
        if (auto filled = velto_os::fill_secure_random(bytes); !filled)
            velto_lib::fatal("no secure randomness for the server token: " +
                             filled.error().message);
        std::string text;
        text.reserve(TOKEN_LENGTH);
        for (std::byte b : bytes) text.push_back(ALPHABET[std::to_integer<unsigned>(b) & 0x3f]);
        token_value = std::move(text);
    });
    return token_value;
}
}  // namespace

std::string server_token() {
    return token();
}

bool token_matches(std::string_view given) {
    const std::string& expected = token();
    // The length is no secret (it is fixed); the bytes are compared without an early exit.
    if (given.size() != expected.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return diff == 0;
}

std::uint16_t server_port() {
    return port_value.load();
}

void set_server_port(std::uint16_t port) {
    port_value.store(port);
}

}  // namespace velto_engine::socket_server
