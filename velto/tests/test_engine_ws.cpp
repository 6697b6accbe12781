// test_engine_ws.cpp -- the test engine server's WebSocket sessions: the handshake's answer,
// requests in, answers and the engine's requests out, and the faults (close frames, drops, stalls).
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <mutex>

#include "test_engine_server_impl.hpp"
#include "velto-lib/async/select.hpp"
#include "velto-lib/async/time.hpp"

namespace velto::test {

namespace websocket = beast::websocket;

using Impl = TestEngineServer::Impl;
using Out = Impl::Out;
using Session = Impl::Session;

// Takes over the connection by moving `stream` into the WebSocket, registers the session, then
// runs a reader and a writer on it together. `req` has already been read off the socket, so the
// accept is given it instead of reading again.
Task<void> run_ws_session(Impl* self, beast::tcp_stream& stream,
                          const http::request<http::string_body>& req, const Handshake& hs) {
    websocket::stream<beast::tcp_stream> ws(std::move(stream));
    auto [accept_ec] = co_await ws.async_accept(req, use_tuple);
    if (accept_ec) co_return;
    auto [out_sender, out_receiver] = velto_lib::async::unbounded_channel<Out>();
    auto session = std::make_shared<Session>(out_sender);
    {
        // Index, session and handshake are set under one lock, so no two sessions share an index
        // and entry i of `handshakes` belongs to session i. A failed accept gets neither.
        std::lock_guard lock(self->mutex);
        session->index = self->sessions.size();
        self->sessions.push_back(session);
        self->handshakes.push_back(hs);
    }
    self->changed.notify_all();
    // Beast calls this from within a read, which is also where it answers pings, so pings are
    // counted only while the reader is reading.
    ws.control_callback([self, session](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::ping) {
            std::lock_guard lock(self->mutex);
            ++session->pings;
        }
    });
    // Writer: one frame at a time.
    auto writer = [](Impl*, websocket::stream<beast::tcp_stream>& ws,
                     velto_lib::async::UnboundedReceiver<Out> rx) -> Task<void> {
        // Beast allows one write at a time on a stream, while answers and test calls may come from
        // several threads; the queue brings them all through this loop.
        for (;;) {
            auto out = co_await rx.recv();
            if (!out) co_return;
            switch (out->kind) {
                case Out::Kind::text:
                    (void)co_await ws.async_write(asio::buffer(out->text), use_tuple);
                    break;
                case Out::Kind::close: {
                    // A close frame carries at most 125 bytes, two of them the code, so the reason
                    // has to fit in 123.
                    websocket::close_reason reason;
                    reason.code = out->close_code;
                    reason.reason = out->text;
                    (void)co_await ws.async_close(reason, use_tuple);
                    break;
                }
                case Out::Kind::drop: {
                    beast::error_code ignored;
                    // Goes past the WebSocket layer to the TCP socket, so the peer sees the
                    // connection end without a close frame.
                    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both,
                                                                  ignored);
                    beast::get_lowest_layer(ws).socket().close(ignored);
                    co_return;
                }
            }
        }
    };
    auto reader = [](Impl* self, websocket::stream<beast::tcp_stream>& ws,
                     std::size_t index) -> Task<void> {
        for (;;) {
            // The flag is looked at before each read, so a stall takes hold between messages. The
            // lock's scope ends before the sleep, which suspends this coroutine without blocking
            // the thread.
            for (;;) {
                bool stalled = false;
                {
                    std::lock_guard lock(self->mutex);
                    stalled = self->stalled;
                }
                if (!stalled) break;
                co_await velto_lib::async::sleep_for(std::chrono::milliseconds(20));
            }
            // A new buffer for each message, as async_read appends to what the buffer holds.
            beast::flat_buffer b;
            auto [read_ec, bytes] = co_await ws.async_read(b, use_tuple);
            // A close frame from the peer, a drop and a network error all arrive here as an error
            // and end the reader.
            if (read_ec) co_return;
            // Binary messages are ignored. The handler runs inside this call, so the next message
            // waits until it returns.
            if (ws.got_text()) self->on_text(index, beast::buffers_to_string(b.data()));
        }
    };
    (void)co_await velto_lib::async::select(reader(self, ws, session->index),
                                            writer(self, ws, std::move(out_receiver)));
}

}  // namespace velto::test
