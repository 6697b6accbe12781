/*
 * Turns messages into log text, hands out the registry that the process shares, and does small
 * operations on the registry's state. The functions that take a RegistryState lock nothing
 * themselves, so the caller must already hold the lock for as long as the reference is used.
 * Callers waiting for an origin share one broadcast sender, which stays in the state for those who
 * come later. Pings go to an atomic counter, so counting them needs no write access.
 */
#include "velto-engine/socket_server/session_registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "velto-engine/socket_server/log_forms.hpp"

namespace velto_engine::socket_server {

std::string_view name(WsMessage::Kind kind) {
    switch (kind) {
        case WsMessage::Kind::text:
            return "Text";
        case WsMessage::Kind::binary:
            return "Binary";
        case WsMessage::Kind::ping:
            return "Ping";
        case WsMessage::Kind::pong:
            return "Pong";
        case WsMessage::Kind::close:
            return "Close";
        case WsMessage::Kind::finish:
            return "Finish";
    }
    return "?";
}

namespace {
// Each byte is printed as a number from 0 to 255; without the cast to unsigned char a byte such as
// 0xFF could come out as -1. Bytes 1 and 255 give "[1, 255]", an empty payload "[]".
std::string bytes_form(const std::string& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return out + "]";
}
}  // namespace

std::string describe(const WsMessage& message) {
    switch (message.kind) {
        case WsMessage::Kind::text:
            return fmt::format("Text({:?})", text_without_token(message.payload));
        case WsMessage::Kind::binary:
        case WsMessage::Kind::ping:
        case WsMessage::Kind::pong:
            return fmt::format("{}({})", name(message.kind), bytes_form(message.payload));
        case WsMessage::Kind::close:
            if (!message.close) return "Close(None)";
            return fmt::format("Close(Some(CloseFrame {{ code: {}, reason: {:?} }}))",
                               message.close->code, message.close->reason);
        case WsMessage::Kind::finish:
            return "Finish";
    }
    return "?";
}

std::shared_ptr<SessionRegistry> session_registry() {
    // Never destroyed, as the engine's runtime is not: a task of the runtime may still read it
    // while the process exits (freed among the statics at exit, it was read after its end).
    static const auto* const registry =
        new std::shared_ptr<SessionRegistry>(std::make_shared<SessionRegistry>());
    return *registry;
}

ConnectWaiter subscribe_session_connected(RegistryState& state, std::string_view origin) {
    if (auto it = state.connect_waiters.find(origin); it != state.connect_waiters.end())
        return it->second.subscribe();
    // The receiver made with the sender serves this first caller; keeping the sender in the map
    // lets the next caller for the same origin subscribe to it above, so one signal reaches both.
    auto [sender, receiver] = velto_lib::async::broadcast<Connected>(1);
    state.connect_waiters.emplace(std::string(origin), std::move(sender));
    return std::move(receiver);
}

std::vector<std::string> registered_origins(const RegistryState& state) {
    std::vector<std::string> origins;
    origins.reserve(state.origin_sessions.size());
    for (const auto& [origin, id] : state.origin_sessions) origins.push_back(origin);
    std::sort(origins.begin(), origins.end());
    return origins;
}

std::optional<std::uint32_t> count_ping(const RegistryState& state, SessionId id) {
    const auto it = state.heartbeats.find(id);
    if (it == state.heartbeats.end()) return std::nullopt;
    auto& count = it->second.count;
    std::uint32_t seen = count.load();
    // A failed exchange reloads `seen`, so the limit is tested again on the fresh value and no
    // concurrent ping is lost. A count of 1 becomes 2 and 1 is returned; at 4294967295 the loop
    // ends without a write.
    while (seen != std::numeric_limits<std::uint32_t>::max() &&
           !count.compare_exchange_weak(seen, seen + 1)) {
    }
    return seen;
}

}  // namespace velto_engine::socket_server
