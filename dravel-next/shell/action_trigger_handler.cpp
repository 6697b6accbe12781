#include "dravel-next/shell/action_trigger_handler.hpp"

#include <variant>

#include "dravel-next/services/action_dispatch_win.hpp"
#include "velto-lib/log/log.hpp"

namespace dravel_next::shell {
namespace {

namespace ev = velto_engine::event_emitter;
using velto_lib::async::RecvError;

constexpr const char* LOG_TARGET = "dravel_next::shell::action_trigger_handler";

}  // namespace

velto_lib::async::Task<void> handle_action_trigger(ev::EventStream stream) {
    for (;;) {
        auto item = co_await stream.recv();
        if (!item) {
            VLOG_ERROR(LOG_TARGET, "action trigger event got error -> {}",
                       velto_lib::async::display(item.error()));
            // The bus lives as long as the process; a closed stream never reopens.
            if (item.error().kind == RecvError::Kind::closed) co_return;
            continue;
        }
        auto* data = std::get_if<ev::ActionTriggerData>(&*item);
        if (data == nullptr) {
            VLOG_ERROR(LOG_TARGET, "action trigger event got error -> {}", ev::describe(*item));
            continue;
        }
        const std::string name = data->name;
        const auto result = co_await services::dispatch_action(data->name, std::move(data->params));
        if (!result)
            VLOG_ERROR(LOG_TARGET, "action dispatch error for {}: {}", name,
                       services::name(result.error()));
    }
}

}  // namespace dravel_next::shell
