// beast_session.hpp -- the WebSocket half of the Beast server: takes over a connection whose "/ws"
// request has passed its checks, answers the handshake and runs the connection under a session
// until it ends.
#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>

#include "velto-engine/socket_server/session.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_engine::socket_server {

velto_lib::async::Task<void> run_session(
    boost::beast::tcp_stream stream,
    boost::beast::http::request<boost::beast::http::string_body> request, std::string origin,
    SessionConfig config);

}  // namespace velto_engine::socket_server
