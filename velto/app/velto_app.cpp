#include "velto/app/velto_app.hpp"

#include <atomic>
#include <cstdio>
#include <future>
#include <mutex>

#include "velto-lib/async/oneshot.hpp"
#include "velto-lib/async/time.hpp"
#include "velto-lib/fatal/panic_hook.hpp"
#include "velto-lib/log/log.hpp"
#include "velto-lib/log/log_setup.hpp"
#include "velto/request_handler/app_exit.hpp"
#include "velto/request_handler/engine_requests.hpp"
#include "velto/request_handler/router.hpp"
#include "velto/request_handler/window_init_data_store.hpp"
#include "velto/vl_host/commands.hpp"
#include "velto/vl_host/windows.hpp"

namespace velto::app {

using velto_lib::async::Task;

namespace {
constexpr std::string_view APP_TARGET = "velto";
constexpr std::string_view HOST_TARGET = "velto::vl_host";
// The overlays wait this long at most for a window asked for to draw (one that is closed first,
// or cannot be made, never does; the host shows one that has not drawn within 5 s).
constexpr auto OVERLAYS_LATEST = std::chrono::seconds(10);
constexpr auto START_TASK_LIMIT = std::chrono::seconds(5);

// A wait's waker, shared with a task that may end after the program's parts are gone (the one
// that sends the first request ends when the engine answers it or the link ends, whichever the
// parts outlive or not).
class Waker {
  public:
    void arm(velto_lib::async::OneshotSender<bool> sender) {
        std::lock_guard lock(mutex_);
        sender_.emplace(std::move(sender));
    }
    void wake() {
        std::optional<velto_lib::async::OneshotSender<bool>> sender;
        {
            std::lock_guard lock(mutex_);
            sender.swap(sender_);
        }
        if (sender) (void)sender->send(true);
    }
    // The wait wakes as its sender goes.
    void drop() {
        std::lock_guard lock(mutex_);
        sender_.reset();
    }

  private:
    std::mutex mutex_;
    std::optional<velto_lib::async::OneshotSender<bool>> sender_;
};
}  // namespace

struct VeltoApp::Parts {
    Parts(velto_lib::async::Runtime& rt, vl_host::WindowHost& h, AppOptions o)
        : runtime(rt),
          host(h),
          options(std::move(o)),
          windows(h, options.env->locale),
          exit(h),
          router(windows, init_data, options.env, exit),
          engine_requests(router, windows),
          link(socket_client::LinkSetup{
              .runtime = &rt,
              .environment = options.link_environment,
              .serve =
                  [this](socket_client::VlRequest r) {
                      return engine_requests.socket_server_request_handler(std::move(r));
                  },
              .exit_app = [this] { exit.exit_app(); },
              .timings = options.timings}),
          commands(rt, windows, init_data, router, [this](socket_client::VlRequest r) {
              return link.send_to_server(std::move(r));
          }) {}

    velto_lib::async::Runtime& runtime;
    vl_host::WindowHost& host;
    AppOptions options;
    vl_host::BuiltInWindows windows;
    request_handler::WindowInitDataStore init_data;
    request_handler::AppExit exit;
    request_handler::Router router;
    request_handler::EngineRequests engine_requests;
    socket_client::EngineLink link;
    vl_host::PageCommands commands;

    std::mutex ready_mutex;  // guards app_ready and first_drawn
    std::optional<velto_lib::async::OneshotSender<bool>> app_ready;
    std::optional<velto_lib::async::OneshotSender<bool>> first_drawn;
    // The engine has answered the first request, or the link has failed to get an answer.
    std::shared_ptr<Waker> link_answered = std::make_shared<Waker>();
    std::atomic<bool> loop_ended{false};  // the start task then ends without touching the host

    Task<void> start(velto_lib::async::OneshotReceiver<bool> ready,
                     velto_lib::async::OneshotReceiver<bool> drawn);
    // Touches nothing of the parts once the request is sent: the link may end it after they
    // have gone.
    static Task<void> request_ws_connect(Task<socket_client::VlResponse> sent,
                                         std::shared_ptr<Waker> answered);
    void signal(std::optional<velto_lib::async::OneshotSender<bool>> Parts::*which);
    void handle_run_event(vl_host::RunEvent event, vl_host::ExitRequest* exit_request);
};

// Once the loop runs the engine hears from us at once, so that the window it asks for is the
// first one made. The overlays come after it has drawn (they would share its web process and
// load with it), or when none is asked for within the idle time, counted from the engine's answer
// to the first request (or the link's failure to get one), so that a slow connection does not
// pass for an engine that asks for nothing; a toast or a push for one of them makes it earlier
// (the router and the engine requests ask for it).
Task<void> VeltoApp::Parts::start(velto_lib::async::OneshotReceiver<bool> ready,
                                  velto_lib::async::OneshotReceiver<bool> drawn) {
    if (auto got = co_await ready.recv(); !got) {
        VLOG_ERROR(HOST_TARGET, "app is fail to ready -> {}", "channel closed");
        co_return;
    }
    auto [answered_sender, answered] = velto_lib::async::oneshot<bool>();
    {
        std::lock_guard lock(ready_mutex);
        if (loop_ended.load()) co_return;
        link_answered->arm(std::move(answered_sender));
    }
    auto sent = link.send_to_server(
        velto_lib::socket::new_request(velto_lib::socket::RequestMethod::get, "/vle/ws-connect"));
    runtime.spawn(APP_TARGET, request_ws_connect(std::move(sent), link_answered));
    (void)co_await velto_lib::async::timeout(OVERLAYS_LATEST, answered.recv());
    auto first = co_await velto_lib::async::timeout(options.overlays_idle, drawn.recv());
    if (!first && windows.asked_for_any())
        first = co_await velto_lib::async::timeout(OVERLAYS_LATEST, drawn.recv());
    if (loop_ended.load()) co_return;
    VLOG_DEBUG(HOST_TARGET, "the overlays are made now -> {}",
               first ? "a window has drawn" : "no window has drawn");
    for (const vl_host::BuiltInWindowRow& row : vl_host::BUILT_IN_WINDOWS) {
        if (!row.flags.has(vl_host::WindowFlag::made_unasked) || loop_ended.load()) continue;
        VLOG_DEBUG(HOST_TARGET, "create window -> {}", row.label);
        // A window that could not be made was logged; the others are still tried.
        (void)co_await windows.show_or_create_window(row.window);
    }
}

Task<void> VeltoApp::Parts::request_ws_connect(Task<socket_client::VlResponse> sent,
                                               std::shared_ptr<Waker> answered) {
    (void)co_await std::move(sent);
    answered->wake();
}

void VeltoApp::Parts::signal(std::optional<velto_lib::async::OneshotSender<bool>> Parts::*which) {
    std::optional<velto_lib::async::OneshotSender<bool>> sender;
    {
        std::lock_guard lock(ready_mutex);
        sender.swap(this->*which);
    }
    if (sender) (void)sender->send(true);
}

void VeltoApp::Parts::handle_run_event(vl_host::RunEvent event,
                                       vl_host::ExitRequest* exit_request) {
    switch (event) {
        case vl_host::RunEvent::ready:
            VLOG_DEBUG(HOST_TARGET, "vl_host is ready");
            signal(&Parts::app_ready);
            break;
        case vl_host::RunEvent::window_drawn:
            signal(&Parts::first_drawn);
            link_answered->wake();  // nothing is left to wait for
            break;
        case vl_host::RunEvent::exit_requested:
            if (exit.programmatic()) {
                VLOG_DEBUG(HOST_TARGET,
                           "programmatic exit requested (the engine program quit), allowed");
            } else {
                VLOG_DEBUG(HOST_TARGET, "User closed window, preventing exit to keep app in tray");
                if (exit_request) exit_request->prevent = true;
            }
            break;
    }
}

VeltoApp::VeltoApp(velto_lib::async::Runtime& runtime, vl_host::WindowHost& host,
                   AppOptions options) {
    if (!options.env) options.env = environment::shared_environment();
    if (!options.link_environment) options.link_environment = environment::build_environment;
    parts_ = std::make_unique<Parts>(runtime, host, std::move(options));
}

VeltoApp::~VeltoApp() = default;

socket_client::EngineLink& VeltoApp::link() {
    return parts_->link;
}

int VeltoApp::run() {
    Parts& p = *parts_;
    VLOG_INFO(APP_TARGET, "vl_host START");
    p.host.set_command_handler([&p](vl_host::CommandCall call, vl_host::CommandReply reply) {
        p.commands.invoke_handler(std::move(call), std::move(reply));
    });
    auto [ready_sender, ready_receiver] = velto_lib::async::oneshot<bool>();
    auto [drawn_sender, drawn_receiver] = velto_lib::async::oneshot<bool>();
    {
        std::lock_guard lock(p.ready_mutex);
        p.app_ready.emplace(std::move(ready_sender));
        p.first_drawn.emplace(std::move(drawn_sender));
    }
    auto started =
        p.runtime.spawn_future(p.start(std::move(ready_receiver), std::move(drawn_receiver)));
    const int code = p.host.run([] { VLOG_DEBUG(HOST_TARGET, "setup_app"); },
                                [&p](vl_host::RunEvent event, vl_host::ExitRequest* exit) {
                                    p.handle_run_event(event, exit);
                                });
    // The start task may still wait for the overlays' time: it ends now, before the parts it
    // uses go (its waits wake as their senders go; a window it asked the ended loop for is
    // refused).
    p.loop_ended.store(true);
    {
        std::lock_guard lock(p.ready_mutex);
        p.app_ready.reset();
        p.first_drawn.reset();
    }
    p.link_answered->drop();
    if (started.wait_for(START_TASK_LIMIT) != std::future_status::ready)
        VLOG_ERROR(HOST_TARGET, "the start task has not ended within {} s",
                   START_TASK_LIMIT.count());
    return code;
}

int velto_start(velto_lib::async::Runtime& runtime, vl_host::WindowHost& host) {
    std::fputs("velto_start START\n", stdout);
    std::fflush(stdout);
    auto env = environment::shared_environment();
    if (auto r = velto_lib::log::init_log(env->log_level, env->log_dir, "velto_backend"); !r)
        VLOG_ERROR(APP_TARGET, "velto logger init error -> {}", r.error().message);
    VLOG_DEBUG(APP_TARGET, "env -> {}", environment::multi_line_text(*env));
    velto_lib::install_panic_hook(APP_TARGET);
    VeltoApp app(
        runtime, host,
        AppOptions{
            .env = env, .link_environment = {}, .timings = {}, .overlays_idle = OVERLAYS_IDLE});
    return app.run();
}

}  // namespace velto::app
