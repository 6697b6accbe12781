// raw_ws_client.cpp -- WebSocket frames by hand over an Asio socket (no Beast), so that the
// tests see close frames whatever their code, and so that the small stand-in UI program builds
// quickly.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <random>
#include <sstream>

#include "velto-engine/tests/socket_support/socket_clients.hpp"

namespace velto_engine::socket_server::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Builds the headers of an upgrade request and speaks the client side of the WebSocket protocol on
// a plain socket. connect sends the request, insists on a 101 answer and keeps its headers; frames
// are then written masked by send_frame and parsed by read_frame. Bytes pass from the socket into
// Impl's input, where whatever arrives early waits for the next take, so handshake and frames must
// be read through it in order. wait_closed throws that input away and therefore belongs at the
// end.
Headers upgrade_headers(const std::string& origin, const std::string& token,
                        const std::string& key) {
    return {{"Connection", "Upgrade"},  {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
            {"Sec-WebSocket-Key", key}, {"origin", origin},       {"token", token}};
}

struct RawWsClient::Impl {
    asio::io_context io;
    tcp::socket socket{io};
    asio::streambuf input;
    std::map<std::string, std::string> headers;
    std::mt19937 rng{std::random_device{}()};

    // Runs the started operation until it completes or `limit` passes (then it is cancelled;
    // what it read stays in `input`).
    bool finish(std::chrono::milliseconds limit, const bool& done) {
        io.restart();
        io.run_for(limit);
        if (done) return true;
        boost::system::error_code ignored;
        socket.cancel(ignored);
        io.restart();
        // Lets the cancelled handler run now, while the locals it refers to still exist.
        io.run();
        return false;
    }

    bool read_exactly(std::size_t n, std::chrono::milliseconds limit) {
        // Also keeps the subtraction below from wrapping. With n = 10 and 4 bytes held, the read
        // asks for at least 6 more; what comes beyond that stays in input.
        if (input.size() >= n) return true;
        bool done = false;
        boost::system::error_code error;
        asio::async_read(socket, input, asio::transfer_at_least(n - input.size()),
                         [&](boost::system::error_code ec, std::size_t) {
                             error = ec;
                             done = true;
                         });
        return finish(limit, done) && !error && input.size() >= n;
    }
    // The caller must have made sure of n bytes first, as read_exactly does.
    std::string take(std::size_t n) {
        std::string out(asio::buffers_begin(input.data()), asio::buffers_begin(input.data()) + n);
        input.consume(n);
        return out;
    }
};

std::uint16_t RawWsClient::Frame::close_code() const {
    if (payload.size() < 2) return 0;
    // The code comes high byte first: 0x03 0xE8 gives 3 * 256 + 232 = 1000. The casts keep a byte
    // such as 0xE8 from turning negative.
    return static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                      static_cast<unsigned char>(payload[1]));
}

std::string RawWsClient::Frame::close_reason() const {
    return payload.size() > 2 ? payload.substr(2) : std::string();
}

RawWsClient::RawWsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RawWsClient::~RawWsClient() = default;

std::unique_ptr<RawWsClient> RawWsClient::connect(std::uint16_t port, const Headers& headers) {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    impl->socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (ec) return nullptr;
    std::string head = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    asio::write(impl->socket, asio::buffer(head), ec);
    if (ec) return nullptr;
    bool done = false;
    asio::async_read_until(impl->socket, impl->input, "\r\n\r\n",
                           [&](boost::system::error_code e, std::size_t) {
                               ec = e;
                               done = true;
                           });
    if (!impl->finish(CLIENT_LIMIT, done) || ec) return nullptr;
    const auto end =
        std::string(asio::buffers_begin(impl->input.data()), asio::buffers_end(impl->input.data()))
            .find("\r\n\r\n");
    // Takes the head with its blank line and no more: the read may have brought in frame bytes
    // behind it, which read_frame needs.
    std::istringstream lines(impl->take(end + 4));
    std::string line;
    std::getline(lines, line);
    if (line.rfind("HTTP/1.1 101", 0) != 0) return nullptr;
    // getline removes only the line feed, so the blank line that ends the head reads as a lone
    // carriage return.
    while (std::getline(lines, line) && line != "\r") {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
        impl->headers[name] = value;
    }
    return std::unique_ptr<RawWsClient>(new RawWsClient(std::move(impl)));
}

const std::map<std::string, std::string>& RawWsClient::handshake_headers() const {
    return impl_->headers;
}

bool RawWsClient::send_raw(const std::string& bytes) {
    boost::system::error_code ec;
    asio::write(impl_->socket, asio::buffer(bytes), ec);
    return !ec;
}

bool RawWsClient::send_frame(std::uint8_t opcode, const std::string& payload, bool fin) {
    std::string frame;
    // A frame with fin false leaves the top bit clear and is to be continued by a later one.
    frame.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    const std::size_t n = payload.size();
    // Lengths up to 125 fit in the second byte; 126 and 127 there announce a length of 2 or 8
    // bytes. A payload of 300 gives 0xFE 0x01 0x2C, the 0x80 in the first of them being the mask
    // bit.
    if (n < 126) {
        frame.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(n >> 8));
        frame.push_back(static_cast<char>(n & 0xff));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xff));
    }
    // The protocol requires a client to mask its payload; the key goes in clear before it so that
    // the server can undo the XOR.
    char mask[4];
    for (char& m : mask) m = static_cast<char>(impl_->rng() & 0xff);
    frame.append(mask, 4);
    for (std::size_t i = 0; i < n; ++i)
        frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return send_raw(frame);
}

// The limit applies to each read, and a long frame takes three, so the call may last longer than
// limit. Fragments are not joined: each comes back as a frame of its own.
std::optional<RawWsClient::Frame> RawWsClient::read_frame(std::chrono::milliseconds limit) {
    auto& impl = *impl_;
    if (!impl.read_exactly(2, limit)) return std::nullopt;
    const std::string head = impl.take(2);
    Frame frame;
    frame.opcode = static_cast<std::uint8_t>(head[0] & 0x0f);
    std::uint64_t n = static_cast<unsigned char>(head[1]) & 0x7f;
    if (n == 126 || n == 127) {
        const std::size_t bytes = n == 126 ? 2 : 8;
        if (!impl.read_exactly(bytes, limit)) return std::nullopt;
        const std::string length = impl.take(bytes);
        n = 0;
        // For 0x01 0x2C, n goes from 0 to 1 and then to 1 * 256 + 44 = 300.
        for (char c : length) n = (n << 8) | static_cast<unsigned char>(c);
    }
    if (!impl.read_exactly(static_cast<std::size_t>(n), limit)) return std::nullopt;
    frame.payload = impl.take(static_cast<std::size_t>(n));
    return frame;
}

bool RawWsClient::wait_closed(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Worked out anew on each pass, so a server that keeps sending cannot stretch the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        auto& impl = *impl_;
        impl.input.consume(impl.input.size());
        bool done = false;
        boost::system::error_code error;
        impl.socket.async_read_some(impl.input.prepare(4096),
                                    [&](boost::system::error_code ec, std::size_t got) {
                                        impl.input.commit(got);
                                        error = ec;
                                        done = true;
                                    });
        impl.io.restart();
        impl.io.run_for(left);
        if (!done) {
            boost::system::error_code ignored;
            impl.socket.cancel(ignored);
            impl.io.restart();
            impl.io.run();
            return false;
        }
        // End of stream and a reset both arrive as errors, and either counts as closed.
        if (error) return true;
    }
}

}  // namespace velto_engine::socket_server::testing
