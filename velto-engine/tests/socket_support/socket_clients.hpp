// socket_clients.hpp -- clients of the local server for tests, over 127.0.0.1 only: raw HTTP
// exchanges, a Beast WebSocket client, and a frame-level WebSocket client that sees the close
// frames Beast refuses to read (the engine closes with code 100). Every call has a time limit.
// One test thread per client.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto_engine::socket_server::testing {

using Headers = std::vector<std::pair<std::string, std::string>>;
// How long a client waits for what it expects; a 2 MiB exchange under Wine on a busy machine
// took over 10 s.
inline constexpr auto CLIENT_LIMIT = std::chrono::seconds(30);

struct HttpAnswer {
    unsigned status = 0;                         // 0: no answer
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One request on a connection of its own; `target` as sent ("/http", "/ws?x").
HttpAnswer http_exchange(std::uint16_t port, const std::string& method, const std::string& target,
                         const Headers& headers, const std::string& body = {});

// The standard headers of a WebSocket upgrade, with `origin` and `token` added.
Headers upgrade_headers(const std::string& origin, const std::string& token,
                        const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==");

// A Beast WebSocket client.
class BeastClient {
  public:
    // None when the handshake fails.
    static std::unique_ptr<BeastClient> connect(std::uint16_t port, const std::string& origin,
                                                const std::string& token);
    ~BeastClient();

    bool send_text(const std::string& text);
    bool ping();
    // The next text message; none on a timeout, a close or an error.
    std::optional<std::string> read_text(std::chrono::milliseconds limit = CLIENT_LIMIT);
    void close();

    struct Impl;

  private:
    explicit BeastClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// WebSocket frames by hand: the handshake, masked frames out, whole frames in.
class RawWsClient {
  public:
    struct Frame {
        std::uint8_t opcode = 0;  // 1 text, 2 binary, 8 close, 9 ping, 10 pong
        std::string payload;
        // A close frame's code and reason.
        [[nodiscard]] std::uint16_t close_code() const;
        [[nodiscard]] std::string close_reason() const;
    };

    // After a 101 answer to the handshake with `headers`; none otherwise.
    static std::unique_ptr<RawWsClient> connect(std::uint16_t port, const Headers& headers);
    ~RawWsClient();

    // The handshake's answer headers, names in lower case.
    [[nodiscard]] const std::map<std::string, std::string>& handshake_headers() const;

    bool send_frame(std::uint8_t opcode, const std::string& payload, bool fin = true);
    bool send_raw(const std::string& bytes);
    // None on a timeout or when the connection ended.
    std::optional<Frame> read_frame(std::chrono::milliseconds limit = CLIENT_LIMIT);
    // True when the server closed the connection within `limit` (frames before that are read).
    bool wait_closed(std::chrono::milliseconds limit = CLIENT_LIMIT);

    struct Impl;

  private:
    explicit RawWsClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velto_engine::socket_server::testing
