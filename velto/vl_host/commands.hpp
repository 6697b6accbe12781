// commands.hpp -- the seven commands the pages call on the host, and their dispatcher, which also
// hands the shell's window operations on. The host delivers calls on the main thread;
// `socket_request` moves to a task of its own on the runtime, the others answer at once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/socket/vl_request.hpp"
#include "velto-lib/socket/vl_response.hpp"
#include "velto/request_handler/router.hpp"
#include "velto/request_handler/window_init_data_store.hpp"
#include "velto/utils/owner_gate.hpp"
#include "velto/vl_host/window_host.hpp"
#include "velto/vl_host/windows.hpp"

namespace velto::vl_host {

using velto_lib::socket::VlRequest;
using velto_lib::socket::VlResponse;

// Sends one request to the engine and gives its answer (the engine link's `send_to_server`). The
// task it gives holds what it uses: it may run after the commands, which hold this function, have
// gone.
using EngineSend = std::function<velto_lib::async::Task<VlResponse>(VlRequest)>;

// The argument `key` of `args` as text; the host's argument error when missing or no text.
[[nodiscard]] std::expected<std::string, std::string> text_argument(const Json& args,
                                                                    std::string_view command,
                                                                    std::string_view key);
[[nodiscard]] std::expected<double, std::string> number_argument(const Json& args,
                                                                 std::string_view command,
                                                                 std::string_view key);
[[nodiscard]] std::expected<bool, std::string> bool_argument(const Json& args,
                                                             std::string_view command,
                                                             std::string_view key);

class PageCommands {
  public:
    PageCommands(velto_lib::async::Runtime& runtime, BuiltInWindows& windows,
                 request_handler::WindowInitDataStore& init_data, request_handler::Router& router,
                 EngineSend send_to_server);
    // Waits for the pages' requests in the router (at most 2 s); a later one is refused. Those
    // waiting for the engine hold nothing of the commands, and wait on.
    ~PageCommands();
    PageCommands(const PageCommands&) = delete;
    PageCommands& operator=(const PageCommands&) = delete;

    // Main thread. The seven, then the shell's window operations (window_commands.hpp); any
    // other name answers the host's unknown-command error.
    void invoke_handler(CommandCall call, CommandReply reply);

    // "/vle…" to the engine, everything else to the router. The way is taken now; the task holds
    // what the engine's sender gives it (the link's own state), or the router while the commands
    // are there.
    velto_lib::async::Task<VlResponse> frontend_request_handler(VlRequest request);

  private:
    void socket_request(const Json& args, CommandReply reply);
    CommandResult frontend_log(const Json& args);
    CommandResult get_window_init_data(const Json& args);
    CommandResult show_window_no_activate(const Json& args);
    CommandResult hide_window_no_activate(const Json& args);
    CommandResult show_or_hide_no_activate(const Json& args, std::string_view command, bool show);
    CommandResult hud_set_size_no_flash(const Json& args);
    CommandResult reveal_path_in_file_manager(const Json& args);

    velto_lib::async::Runtime& runtime_;
    BuiltInWindows& windows_;
    request_handler::WindowInitDataStore& init_data_;
    request_handler::Router& router_;
    EngineSend send_to_server_;
    // Lets the pages' requests use the router only until the commands end.
    std::shared_ptr<utils::OwnerGate> router_gate_ = std::make_shared<utils::OwnerGate>();
};

}  // namespace velto::vl_host
