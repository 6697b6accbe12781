/*
 * Turns a command name and its JSON arguments from a page into one reply. The dispatcher picks the
 * branch by name, and the commands written here check their arguments before they touch a window,
 * the stored data or the file manager; a failure goes back as text in the same reply. A socket
 * request differs in timing: its answer task is built during the call, bound for the engine or the
 * router by its path, and awaited on the runtime, which then replies. A gate shared by the
 * router's tasks and the destructor decides whether such a task may still use the router.
 */
#include "velto/vl_host/commands.hpp"

#include <fmt/format.h>

#include <memory>

#include "velto-lib/log/log.hpp"
#include "velto/utils/log_text.hpp"
#include "velto/vl_host/file_manager.hpp"
#include "velto/vl_host/placement.hpp"
#include "velto/vl_host/window_commands.hpp"

namespace velto::vl_host {

using velto_lib::async::Task;
using velto_lib::log::Level;
using velto_lib::socket::request_display;

namespace {
constexpr std::string_view COMMANDS_TARGET = "velto::vl_host::commands";
constexpr std::string_view HANDLER_TARGET = "velto::request_handler";
// The commands' end waits this long at most for the pages' requests in the router. Once the loop
// has ended the host refuses at once what a route asks of it; one stuck past this does not hold
// the program's exit.
constexpr auto END_LIMIT = std::chrono::milliseconds(2000);
using velto::utils::cut_chars;

// A `frontend_log` call without a tag gives "invalid args `tag` for command `frontend_log`:
// missing required key tag".
std::string argument_error(std::string_view command, std::string_view key, std::string_view what) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, what);
}
}  // namespace

namespace {
// The argument `key` of `args` when `is_type` holds for it, read as a T.
template <typename T>
std::expected<T, std::string> typed_argument(const Json& args, std::string_view command,
                                             std::string_view key, bool (Json::*is_type)() const,
                                             std::string_view type) {
    // Presence is settled first because the lookup below is on a const value, which cannot add a
    // missing key.
    if (!args.is_object() || !args.contains(key))
        return std::unexpected(
            argument_error(command, key, fmt::format("missing required key {}", key)));
    const Json& v = args[std::string(key)];
    // A key that is present but null fails here as a wrong type, not above as missing. Nothing is
    // converted: the text "5" is no number.
    if (!(v.*is_type)())
        return std::unexpected(
            argument_error(command, key, fmt::format("invalid type, expected a {}", type)));
    return v.get<T>();
}
}  // namespace

// An empty string passes; a command that cannot use one checks for it itself, as the reveal
// command does.
std::expected<std::string, std::string> text_argument(const Json& args, std::string_view command,
                                                      std::string_view key) {
    return typed_argument<std::string>(args, command, key, &Json::is_string, "string");
}

// Whole numbers pass as well as fractions, so 480 and 480.5 are both read as a double.
std::expected<double, std::string> number_argument(const Json& args, std::string_view command,
                                                   std::string_view key) {
    return typed_argument<double>(args, command, key, &Json::is_number, "number");
}

std::expected<bool, std::string> bool_argument(const Json& args, std::string_view command,
                                               std::string_view key) {
    return typed_argument<bool>(args, command, key, &Json::is_boolean, "boolean");
}

// The four references are kept and not owned, so what they name must outlive this object.
PageCommands::PageCommands(velto_lib::async::Runtime& runtime, BuiltInWindows& windows,
                           request_handler::WindowInitDataStore& init_data,
                           request_handler::Router& router, EngineSend send_to_server)
    : runtime_(runtime),
      windows_(windows),
      init_data_(init_data),
      router_(router),
      send_to_server_(std::move(send_to_server)) {}

PageCommands::~PageCommands() {
    // Closing comes before waiting, so the number of requests inside can only fall from here. With
    // none inside there is nothing to wait for.
    if (router_gate_->close() == 0) return;
    VLOG_DEBUG(COMMANDS_TARGET,
               "the commands end once the pages' requests in flight have returned");
    if (!router_gate_->wait_empty(END_LIMIT))
        VLOG_ERROR(COMMANDS_TARGET,
                   "the commands have ended with a page's request in flight after {} ms",
                   END_LIMIT.count());
}

// Each branch returns, so one call hands `reply` to one command only.
void PageCommands::invoke_handler(CommandCall call, CommandReply reply) {
    const std::string& c = call.command;
    const Json& a = call.args;
    if (c == "socket_request") return socket_request(a, std::move(reply));
    if (c == "frontend_log") return reply(frontend_log(a));
    if (c == "get_window_init_data") return reply(get_window_init_data(a));
    if (c == "show_window_no_activate") return reply(show_window_no_activate(a));
    if (c == "hide_window_no_activate") return reply(hide_window_no_activate(a));
    if (c == "hud_set_size_no_flash") return reply(hud_set_size_no_flash(a));
    if (c == "reveal_path_in_file_manager") return reply(reveal_path_in_file_manager(a));
    // An empty result means the name is no window operation either, and the call falls through to
    // the unknown-command error.
    if (auto r = run_window_command(windows_, c, a)) return reply(std::move(*r));
    reply(std::unexpected(fmt::format("command {} not found", c)));
}

// `args` belongs to the dispatcher's call and ends with it, so the request is parsed in full here
// and moved into the task.
void PageCommands::socket_request(const Json& args, CommandReply reply) {
    if (!args.is_object() || !args.contains("request"))
        return reply(std::unexpected(
            argument_error("socket_request", "request", "missing required key request")));
    // The JSON value is written back to text because the reader takes text; what it rejects is
    // reported as an error of the `request` argument.
    auto request =
        velto_lib::socket::read_request(velto_lib::socket::compact_json_text(args["request"]));
    if (!request)
        return reply(
            std::unexpected(argument_error("socket_request", "request", request.error().message)));
    VLOG_DEBUG(COMMANDS_TARGET, "SocketRequest invoked -> {}",
               cut_chars(request_display(*request)));
    // Made here, while the program's parts are there: its task may first run after they have gone
    // (it waits for a worker as the program ends), and holds no pointer to these commands; one for
    // the router is then refused.
    runtime_.spawn(COMMANDS_TARGET, [](Task<VlResponse> answer, CommandReply reply) -> Task<void> {
        // Both values come in as parameters, which the coroutine keeps in its own frame. Captures
        // would live in the lambda object, which is gone once the spawning statement ends.
        VlResponse response = co_await std::move(answer);
        reply(velto_lib::socket::serialize_response(response));
    }(frontend_request_handler(std::move(*request)), std::move(reply)));
}

namespace {
// Uses the router only while the commands are there, which they wait for at their end.
Task<VlResponse> route_page_request(std::shared_ptr<utils::OwnerGate> gate,
                                    request_handler::Router& router, VlRequest request) {
    // The pass is a local of the coroutine, so it is held across the wait below until the response
    // is returned; that is what the destructor waits for. The task's own share of the gate keeps
    // the gate alive even after the commands have gone.
    auto pass = gate->enter();
    if (!pass) {
        VLOG_DEBUG(COMMANDS_TARGET, "the commands have ended: a page's request is not routed");
        // The refusal is an ordinary response with an error code, so the page still gets an answer
        // to its call.
        VlResponse refused = velto_lib::socket::new_response(velto_lib::socket::INTERNAL_ERROR);
        refused.data["error"] = "the program is ending";
        co_return refused;
    }
    VLOG_DEBUG(HANDLER_TARGET, "b4 getting response");
    VlResponse response = co_await router.route_vlb_request(request);
    VLOG_DEBUG(HANDLER_TARGET, "response 1221 -> {}",
               velto_lib::socket::response_display(response));
    co_return response;
}
}  // namespace

// This is a plain function that returns a task, not a coroutine: the members are read during the
// call, and the router's task gets its own share of the gate instead of `this`.
Task<VlResponse> PageCommands::frontend_request_handler(VlRequest request) {
    // The text is made before the request is moved away, and serves both log lines.
    const std::string text = cut_chars(request_display(request));
    VLOG_DEBUG(HANDLER_TARGET, "frontend_request_handler START, request -> {}", text);
    // A bare prefix test: "/vle/fixture/painted" goes to the engine, "/vlb/health-check" to the
    // router.
    if (request.path.starts_with("/vle")) {
        VLOG_DEBUG(HANDLER_TARGET, "send req to server -> {}", text);
        return send_to_server_(std::move(request));
    }
    return route_page_request(router_gate_, router_, std::move(request));
}

// The arguments are checked in the order level, tag, msg, and the first bad one is the one
// reported.
CommandResult PageCommands::frontend_log(const Json& args) {
    auto level = text_argument(args, "frontend_log", "level");
    if (!level) return std::unexpected(level.error());
    auto tag = text_argument(args, "frontend_log", "tag");
    if (!tag) return std::unexpected(tag.error());
    auto msg = text_argument(args, "frontend_log", "msg");
    if (!msg) return std::unexpected(msg.error());
    // The match is exact and an unknown level is no error: "info" logs as info, while "INFO" or
    // "trace" falls to debug.
    const Level at = *level == "error"  ? Level::error
                     : *level == "warn" ? Level::warn
                     : *level == "info" ? Level::info
                                        : Level::debug;
    // The page's text is passed as an argument and not as the format, so braces in it are printed
    // as they are.
    VLOG_AT(at, COMMANDS_TARGET, "[fe:{}] {}", *tag, *msg);
    return Json(nullptr);
}

CommandResult PageCommands::get_window_init_data(const Json& args) {
    auto label = text_argument(args, "get_window_init_data", "label");
    if (!label) return std::unexpected(label.error());
    auto data = init_data_.take(*label);
    VLOG_DEBUG(COMMANDS_TARGET, "get_window_init_data label={} -> {}", *label,
               data ? "true" : "false");
    // Having no data for the label is a success with null, so a page can ask without knowing
    // whether any was left for it.
    return data ? std::move(*data) : Json(nullptr);
}

CommandResult PageCommands::show_window_no_activate(const Json& args) {
    return show_or_hide_no_activate(args, "show_window_no_activate", true);
}

CommandResult PageCommands::hide_window_no_activate(const Json& args) {
    return show_or_hide_no_activate(args, "hide_window_no_activate", false);
}

// `command` serves only the error texts, so each of the two callers reports under its own name.
CommandResult PageCommands::show_or_hide_no_activate(const Json& args, std::string_view command,
                                                     bool show) {
    auto label = text_argument(args, command, "label");
    if (!label) return std::unexpected(label.error());
    // An unknown label is answered here, before the host is asked to act on it.
    if (!windows_.get_window(std::string_view(*label)))
        return std::unexpected(fmt::format("{}: window not found: {}", command, *label));
    auto& host = windows_.host();
    if (auto r = show ? host.show_no_activate(*label) : host.hide_no_activate(*label); !r)
        return std::unexpected(r.error());
    return Json(nullptr);
}

CommandResult PageCommands::hud_set_size_no_flash(const Json& args) {
    auto label = text_argument(args, "hud_set_size_no_flash", "label");
    if (!label) return std::unexpected(label.error());
    auto width = number_argument(args, "hud_set_size_no_flash", "width");
    if (!width) return std::unexpected(width.error());
    auto height = number_argument(args, "hud_set_size_no_flash", "height");
    if (!height) return std::unexpected(height.error());
    if (!windows_.get_window(std::string_view(*label)))
        return std::unexpected(fmt::format("hud_set_size_no_flash: window not found: {}", *label));
    auto& host = windows_.host();
    // The scale is read anew in each call and used for both sides, so width and height are
    // converted alike.
    auto scale = host.scale_factor(*label);
    if (!scale) return std::unexpected(scale.error());
    auto r = host.resize_no_activate(*label, physical_length(*width, *scale),
                                     physical_length(*height, *scale));
    if (!r)
        return std::unexpected(
            fmt::format("hud_set_size_no_flash: SetWindowPos failed: {}", r.error()));
    return Json(nullptr);
}

CommandResult PageCommands::reveal_path_in_file_manager(const Json& args) {
    auto path = text_argument(args, "reveal_path_in_file_manager", "path");
    if (!path) return std::unexpected(path.error());
    VLOG_INFO(COMMANDS_TARGET, "reveal_path_in_file_manager invoked: path={}", *path);
    // Refused before any process is started.
    if (path->empty()) {
        VLOG_WARN(COMMANDS_TARGET, "reveal_path_in_file_manager: empty path, aborting");
        return std::unexpected(std::string("reveal_path_in_file_manager: empty path"));
    }
    // Success means only that the file manager was started; nothing here waits to see the file
    // shown.
    auto started = reveal_in_file_manager(*path);
    if (!started) {
        VLOG_ERROR(COMMANDS_TARGET, "reveal_path_in_file_manager: spawn explorer failed: {}",
                   started.error());
        return std::unexpected(started.error());
    }
    // `{:?}` prints the argument quoted and escaped, which makes spaces and odd characters in the
    // path visible.
    VLOG_INFO(COMMANDS_TARGET, "reveal_path_in_file_manager: spawned {} (pid={}) with {:?}",
              started->program, started->pid, started->argument);
    return Json(nullptr);
}

}  // namespace velto::vl_host
