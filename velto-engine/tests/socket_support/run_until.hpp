// run_until.hpp -- the test clients' wait: what was started on an io_context runs until it is
// done or the limit passes; a late operation is cancelled.
#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>

namespace velto_engine::socket_server::testing {

template <typename Cancel>
bool run_until(boost::asio::io_context& io, const bool& done, std::chrono::milliseconds limit,
               Cancel cancel) {
    io.restart();
    io.run_for(limit);
    if (done) return true;
    cancel();
    io.restart();
    io.run();
    return false;
}

}  // namespace velto_engine::socket_server::testing
