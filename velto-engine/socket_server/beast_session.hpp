// beast_session.hpp -- between the two halves of the local server on Boost.Beast: the listener's
// HTTP side (beast_server.cpp) hands an upgrade request that passed its checks to the WebSocket
// side (beast_session.cpp).
#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>

#include "velto-engine/socket_server/session.hpp"
#include "velto-lib/async/runtime.hpp"

namespace velto_engine::socket_server {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;

// Takes the connection over: does the WebSocket handshake (answering with our own accept value)
// and runs the session under `origin` until it ends. A failed handshake is logged and ends it.
velto_lib::async::Task<void> upgrade_to_session(boost::beast::tcp_stream stream,
                                                BeastRequest request, std::string origin,
                                                SessionConfig config);

}  // namespace velto_engine::socket_server
