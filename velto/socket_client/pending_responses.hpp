// pending_responses.hpp -- the requests of the UI program that wait for the engine's answer,
// by request id, each remembering the connection it went out on so that the end of that
// connection fails it. Any thread; the lock is held for one insertion or removal only, never
// across a wait.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/socket/vl_response.hpp"

namespace velto::socket_client {

using velto_lib::socket::VlResponse;
using AnswerSlot = velto_lib::async::OneshotSender<VlResponse>;

class PendingResponses {
  public:
    // A slot for `id` on connection `generation`; a slot already under `id` is closed.
    [[nodiscard]] velto_lib::async::OneshotReceiver<VlResponse> add(std::uint64_t id,
                                                                    std::uint64_t generation);
    // Takes the slot of `id` out, for the reader to fulfil.
    [[nodiscard]] std::optional<AnswerSlot> take(std::uint64_t id);
    // Closes every slot of `generation`: no answer can come over an ended connection.
    void fail_generation(std::uint64_t generation);
    [[nodiscard]] std::size_t size() const;

  private:
    struct Entry {
        AnswerSlot slot;
        std::uint64_t generation;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Entry> slots_;
};

}  // namespace velto::socket_client
