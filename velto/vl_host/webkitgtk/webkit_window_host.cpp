#include "velto/vl_host/webkitgtk/webkit_window_host.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "velto-lib/log/log.hpp"
#include "velto-lib/socket/vl_request.hpp"
#include "velto/vl_host/permissions.hpp"
#include "velto/vl_host/posix/own_environment.hpp"

namespace velto::vl_host::webkitgtk {

namespace {
constexpr std::string_view LOG_TARGET = "velto::vl_host";
constexpr const char* HANDLER_NAME = "dravel";

std::string json_text(const Json& value) {
    return velto_lib::socket::compact_json_text(value);
}

// The message handler lives in a script world of its own, in the top frame of our own pages
// only: no frame, whatever its origin, can reach it. The page's world talks to it through DOM
// events on its own document, which a frame of another origin cannot touch.
constexpr const char* BRIDGE_WORLD = "dravel-bridge";

std::string relay_script() {
    return fmt::format(R"((() => {{
  const handler = window.webkit.messageHandlers.{0};
  const answer = (detail) => document.dispatchEvent(new CustomEvent('dravel-answer', {{detail: JSON.stringify(detail)}}));
  document.addEventListener('dravel-call', (e) => {{
    let call;
    try {{ call = JSON.parse(e.detail); }} catch (_) {{ return; }}
    handler.postMessage(JSON.stringify({{cmd: call.cmd, args: call.args}})).then(
      (text) => answer({{id: call.id, ok: true, text}}),
      (error) => answer({{id: call.id, ok: false, error: String((error && error.message) || error)}}));
  }});
}})();)",
                       HANDLER_NAME);
}

// The page side of the command bridge and of window events; only our own pages get it.
std::string bridge_script(std::string_view label) {
    return fmt::format(R"((() => {{
  const listeners = new Map();
  const pending = new Map();
  let next = 0;
  document.addEventListener('dravel-answer', (e) => {{
    const a = JSON.parse(e.detail);
    const p = pending.get(a.id);
    if (!p) return;
    pending.delete(a.id);
    if (a.ok) p.resolve(a.text); else p.reject(new Error(a.error));
  }});
  const post = (msg) => new Promise((resolve, reject) => {{
    const id = next++;
    pending.set(id, {{resolve, reject}});
    document.dispatchEvent(new CustomEvent('dravel-call', {{detail: JSON.stringify({{id, ...msg}})}}));
  }});
  window.__dravel_host__ = Object.freeze({{
    label: {0},
    invoke: (cmd, args) => post({{cmd, args: args || {{}}}}).then((text) => JSON.parse(text)),
    open: (url) => post({{cmd: '{1}', args: {{url}}}}),
    ready: () => post({{cmd: '{2}', args: {{}}}}).then(() => undefined),
    listen: (event, cb) => {{
      if (!listeners.has(event)) listeners.set(event, []);
      const list = listeners.get(event);
      list.push(cb);
      return () => {{
        const i = list.indexOf(cb);
        if (i >= 0) list.splice(i, 1);
      }};
    }},
    __emit: (event, payload) => {{
      for (const cb of [...(listeners.get(event) || [])]) {{
        try {{ cb(payload); }} catch (e) {{ console.error(e); }}
      }}
    }},
  }});
}})();)",
                       json_text(Json(std::string(label))), SHELL_OPEN_COMMAND, PAGE_READY_COMMAND);
}

// The script that hands `event` to the page's listeners.
std::string emit_script(std::string_view event, const Json& payload) {
    return fmt::format("window.__dravel_host__ && window.__dravel_host__.__emit({}, {})",
                       json_text(Json(std::string(event))), json_text(payload));
}

}  // namespace

// Scripts a window holds for its page until it is ready; the oldest gives way beyond this.
constexpr std::size_t HELD_SCRIPTS_LIMIT = 256;
// One of our pages that has loaded and not said it is ready within this is logged, once a load.
constexpr guint READY_WARNING_SECONDS = 10;
// A script whose delivery is reported fails when no ready page has run it within this: its web
// process did not come back, or its page never became ready.
constexpr guint DELIVERY_LIMIT_SECONDS = 20;
// A window that is asked to show before its page has drawn shows once the page has, or after this
// at the latest (logged), so a page that never says it is ready still shows.
constexpr guint REVEAL_LIMIT_MS = 5000;

// A script held for a page; `done`, when set, hears whether a ready page ran it.
struct HeldScript {
    std::uint64_t id = 0;
    std::string script;
    DeliveryReport done;
};

struct Window {
    std::string label;
    WindowSpec spec;  // its flags as they are now (closable, minimisable change)
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool minimized = false;
    // Scripts, pushes and events run only in a page that is ready: one of our pages once it
    // has said so (mounted, its listeners registered), a page of another site once it has
    // loaded. One run earlier would reach the document before its listeners and be lost. A new
    // load, a reload included, holds them again. Main thread only.
    bool page_ready = false;
    bool committed = false;  // the loading page's document is in place: a ready is its own
    // The load now in place, numbered across every window of the host (a window made again with
    // the same label starts none from one), so a later check knows whether it is still its own.
    std::uint64_t load = 0;
    std::vector<HeldScript> held;
    bool reloading = false;  // since its web process ended, until the page has loaded again
    // A window is mapped only once its first page is ready and has drawn a frame, so that it
    // never stands in GTK's blank background while the page loads; a show or a present asked
    // before waits for that, or for REVEAL_LIMIT_MS at most. Once revealed a window is never
    // held again, whatever it reloads. Overlays place and show themselves: revealed from the
    // start. Main thread only.
    bool revealed = false;
    bool show_held = false;     // shown when revealed
    bool present_held = false;  // and brought to the front with the focus
    guint reveal_limit = 0;     // the source of the bounded wait, while it runs
    std::function<void()> on_destroyed;
    WebKitWindowHost::Impl* impl = nullptr;
};

struct WebKitWindowHost::Impl : std::enable_shared_from_this<WebKitWindowHost::Impl> {
    explicit Impl(const AppContext& c) : context(c) {}

    const AppContext& context;
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> running{false};
    std::atomic<bool> ended{false};
    GMainLoop* loop = nullptr;
    WebKitWebContext* web_context = nullptr;
    WebKitSettings* settings = nullptr;
    WebKitWebView* first_view = nullptr;  // an open view: later views share its web process
    CommandHandler handler;
    RunEventHandler on_event;
    int exit_code = 0;

    mutable std::mutex table_mutex;  // guards `windows`; written on the main thread only
    std::map<std::string, Window*, std::less<>> windows;
    std::uint64_t held_scripts = 0;  // names each held script; main thread only
    std::uint64_t loads = 0;         // numbers each load (Window::load); main thread only

    Window* find(std::string_view label) const {
        std::lock_guard lock(table_mutex);
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second;
    }

    bool post(std::function<void()> work) {
        if (ended.load()) return false;
        auto* boxed = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        return true;
    }

    bool on_main() const { return running.load() && std::this_thread::get_id() == main_thread; }

    template <typename T>
    std::expected<T, std::string> call(std::function<std::expected<T, std::string>()> op) {
        if (on_main()) return op();
        auto promise = std::make_shared<std::promise<std::expected<T, std::string>>>();
        auto future = promise->get_future();
        if (!post([promise, op = std::move(op)] { promise->set_value(op()); }))
            return std::unexpected(std::string("the event loop has ended"));
        return future.get();
    }

    HostResult with_window(std::string_view label, std::function<HostResult(Window&)> op) {
        return call<void>([this, label = std::string(label), op = std::move(op)]() -> HostResult {
            Window* w = find(label);
            if (!w) return std::unexpected(fmt::format("window {} not found", label));
            return op(*w);
        });
    }

    void deliver_exit(std::optional<int> code) {
        ExitRequest request{.code = code};
        if (on_event) on_event(RunEvent::exit_requested, &request);
        if (request.prevent) return;
        exit_code = request.code.value_or(0);
        if (loop) g_main_loop_quit(loop);
    }

    void serve_page(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        auto served = std::make_shared<ServedAsset>(context.serve(uri ? uri : ""));
        if (served->status != 200) VLOG_WARN(LOG_TARGET, "{}", served->body);
        VLOG_TRACE(LOG_TARGET, "served {} ({}, {} bytes)", uri ? uri : "", served->status,
                   served->body.size());
        // The stream reads the body in place; the closure keeps it alive until then.
        auto* keep = new std::shared_ptr<ServedAsset>(served);
        GInputStream* stream = g_memory_input_stream_new_from_data(
            served->body.data(), static_cast<gssize>(served->body.size()), nullptr);
        g_object_set_data_full(G_OBJECT(stream), "dravel-asset", keep, [](gpointer p) {
            delete static_cast<std::shared_ptr<ServedAsset>*>(p);
        });
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(served->status),
                                              nullptr);
        webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
        if (!served->csp.empty())
            soup_message_headers_append(headers, "Content-Security-Policy", served->csp.c_str());
        soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
        soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                                    std::string(PAGE_ORIGIN).c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    // A page command: checked against the calling view's own page and the permission set first.
    void on_message(Window& w, JSCValue* value, WebKitScriptMessageReply* reply) {
        const auto refuse = [&](const std::string& why) {
            VLOG_WARN(LOG_TARGET, "page command refused ({}): {}", w.label, why);
            webkit_script_message_reply_return_error_message(reply, why.c_str());
        };
        // The handler is reachable only from the top frame of our own pages (its script world is
        // injected there alone), so the view's address says which page called.
        const char* uri = webkit_web_view_get_uri(w.view);
        const std::string page = uri ? uri : "";
        const PageKind kind{.local = page.starts_with(std::string(PAGE_ORIGIN) + "/"), .url = page};
        gchar* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        const std::string text = raw ? raw : "";
        g_free(raw);
        const Json message = Json::parse(text, nullptr, false);
        if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
            refuse("malformed command message");
            return;
        }
        CommandCall call{.window_label = w.label,
                         .command = message["cmd"].get<std::string>(),
                         .args = message.contains("args") ? message["args"] : Json::object()};
        if (call.command != PAGE_READY_COMMAND &&
            !context.allowed(command_key(call.command), call.window_label, kind)) {
            refuse(refused_text(call.command));
            return;
        }
        if (call.command == SHELL_OPEN_COMMAND) {
            open_outside_link(call.args, jsc_value_get_context(value), reply);
            return;
        }
        if (call.command == PAGE_READY_COMMAND) {
            page_said_ready(w);
            JSCValue* v = jsc_value_new_null(jsc_value_get_context(value));
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
            return;
        }
        JSCContext* js = jsc_value_get_context(value);
        g_object_ref(js);
        webkit_script_message_reply_ref(reply);
        // A command may end on a worker thread after the host has gone (the program is ending):
        // its answer then goes nowhere, with the page it was for.
        CommandReply answer = [host = weak_from_this(), js, reply](CommandResult result) {
            const std::shared_ptr<Impl> self = host.lock();
            if (!self) return;
            auto deliver = [js, reply, result = std::move(result)] {
                if (result) {
                    JSCValue* v = jsc_value_new_string(js, json_text(*result).c_str());
                    webkit_script_message_reply_return_value(reply, v);
                    g_object_unref(v);
                } else {
                    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
                }
                webkit_script_message_reply_unref(reply);
                g_object_unref(js);
            };
            if (self->on_main()) {
                deliver();
            } else {
                (void)self->post(std::move(deliver));
            }
        };
        if (!handler) {
            answer(std::unexpected(std::string("no command handler")));
            return;
        }
        handler(std::move(call), std::move(answer));
    }

    // Main thread; below.
    void page_said_ready(Window& w);

    // `js`: the calling page's script context, for the answer.
    void open_outside_link(const Json& args, JSCContext* js, WebKitScriptMessageReply* reply) {
        const std::string url = args.is_object() && args.contains("url") && args["url"].is_string()
                                    ? args["url"].get<std::string>()
                                    : std::string();
        if (!url.starts_with("http://") && !url.starts_with("https://")) {
            webkit_script_message_reply_return_error_message(reply, "only http and https links");
            return;
        }
        // The browser gets the user's environment, without what this program set for WebKit.
        GAppLaunchContext* launch = g_app_launch_context_new();
        for (const std::string& name : own_variable_names())
            g_app_launch_context_unsetenv(launch, name.c_str());
        GError* error = nullptr;
        const bool opened = g_app_info_launch_default_for_uri(url.c_str(), launch, &error);
        g_object_unref(launch);
        if (!opened) {
            const std::string why = error ? error->message : "cannot open";
            if (error) g_error_free(error);
            webkit_script_message_reply_return_error_message(reply, why.c_str());
            return;
        }
        JSCValue* v = jsc_value_new_null(js);
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
    }
};

namespace {
gboolean on_message_signal(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->impl->on_message(*w, value, reply);
    return TRUE;
}

void on_uri_scheme(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<WebKitWindowHost::Impl*>(data)->serve_page(request);
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<Window*>(data)->minimized =
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    WebKitWindowHost::Impl* impl = w->impl;
    bool last = false;
    {
        std::lock_guard lock(impl->table_mutex);
        impl->windows.erase(w->label);
        last = impl->windows.empty();
        // The next view joins the web process of one still open, which keeps it running: a view
        // of its own would start a process again.
        if (impl->first_view == w->view)
            impl->first_view = last ? nullptr : impl->windows.begin()->second->view;
    }
    if (w->reveal_limit) g_source_remove(w->reveal_limit);
    for (HeldScript& h : w->held)
        if (h.done) h.done(std::unexpected(fmt::format("window {} is gone", w->label)));
    if (w->on_destroyed) w->on_destroyed();
    delete w;
    // The shell would end with its last window; the run-event handler decides.
    if (last && !impl->ended.load()) impl->deliver_exit(std::nullopt);
}

// A page names its window through its document title.
void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    const gchar* title = webkit_web_view_get_title(view);
    if (title && *title) gtk_window_set_title(GTK_WINDOW(data), title);
}

// What a script whose delivery is reported needs once the page has run it.
struct Running {
    std::string label;
    DeliveryReport done;
};

void run_script(Window& w, const std::string& script, DeliveryReport done = {}) {
    if (!done) {
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
        return;
    }
    webkit_web_view_evaluate_javascript(
        w.view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Running> running(static_cast<Running*>(data));
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (value) {
                g_object_unref(value);
                running->done({});
                return;
            }
            const std::string why = error ? error->message : "no result";
            if (error) g_error_free(error);
            running->done(std::unexpected(
                fmt::format("the page of {} did not run it: {}", running->label, why)));
        },
        new Running{w.label, std::move(done)});
}

bool own_page(const Window& w) {
    const char* uri = webkit_web_view_get_uri(w.view);
    return uri && std::string_view(uri).starts_with(std::string(PAGE_ORIGIN) + "/");
}

// A held script whose delivery is reported fails when no ready page has run it in time.
struct HeldCheck {
    WebKitWindowHost::Impl* impl;
    std::string label;
    std::uint64_t id;  // of the held script, or of the load
};

gboolean on_delivery_limit(gpointer data) {
    const auto* check = static_cast<const HeldCheck*>(data);
    Window* w = check->impl->find(check->label);
    if (!w) return G_SOURCE_REMOVE;
    auto it = std::find_if(w->held.begin(), w->held.end(),
                           [&](const HeldScript& h) { return h.id == check->id; });
    if (it == w->held.end()) return G_SOURCE_REMOVE;
    DeliveryReport done = std::move(it->done);
    w->held.erase(it);
    done(std::unexpected(
        fmt::format("the page of {} was not ready within {} s", w->label, DELIVERY_LIMIT_SECONDS)));
    return G_SOURCE_REMOVE;
}

void run_or_hold(Window& w, const std::string& script, DeliveryReport done = {}) {
    if (w.page_ready) {
        run_script(w, script, std::move(done));
        return;
    }
    if (w.held.size() >= HELD_SCRIPTS_LIMIT) {
        VLOG_WARN(LOG_TARGET, "{} holds {} scripts for its page; the oldest is dropped", w.label,
                  w.held.size());
        HeldScript dropped = std::move(w.held.front());
        w.held.erase(w.held.begin());
        if (dropped.done)
            dropped.done(std::unexpected(fmt::format("the page of {} was not ready for {} scripts",
                                                     w.label, HELD_SCRIPTS_LIMIT)));
    }
    const std::uint64_t id = ++w.impl->held_scripts;
    if (done)
        g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, DELIVERY_LIMIT_SECONDS, on_delivery_limit,
                                   new HeldCheck{w.impl, w.label, id},
                                   [](gpointer data) { delete static_cast<HeldCheck*>(data); });
    w.held.push_back({id, script, std::move(done)});
}

// Maps the window, and with `present` brings it to the front with the keyboard focus.
void map_window(Window& w, bool present) {
    if (present) {
        gtk_window_present(w.window);
    } else {
        gtk_widget_show(GTK_WIDGET(w.window));
    }
}

// From now on the window is mapped as soon as it is asked to be; a show held for it happens now.
void reveal(Window& w) {
    if (w.reveal_limit) {
        g_source_remove(w.reveal_limit);
        w.reveal_limit = 0;
    }
    if (w.revealed) return;
    w.revealed = true;
    if (w.impl->on_event) w.impl->on_event(RunEvent::window_drawn, nullptr);
    if (!std::exchange(w.show_held, false)) return;
    map_window(w, std::exchange(w.present_held, false));
}

gboolean on_reveal_limit(gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->reveal_limit = 0;
    VLOG_WARN(LOG_TARGET, "the page of {} has not drawn within {} ms; its window shows unpainted",
              w->label, REVEAL_LIMIT_MS);
    reveal(*w);
    return G_SOURCE_REMOVE;
}

// A show (with `present`, a present too) of a window whose page may not have painted yet.
void show_when_painted(Window& w, bool present) {
    if (w.revealed) {
        map_window(w, present);
        return;
    }
    w.show_held = true;
    w.present_held = w.present_held || present;
    if (!w.reveal_limit) w.reveal_limit = g_timeout_add(REVEAL_LIMIT_MS, on_reveal_limit, &w);
}

void hide_window(Window& w) {
    w.show_held = false;
    w.present_held = false;
    gtk_widget_hide(GTK_WIDGET(w.window));
}

// A window not yet revealed whose page is ready shows once the page has drawn a frame since:
// the second animation frame comes only after the first has been drawn.
constexpr const char* TWO_FRAMES =
    "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";

void reveal_after_frame(Window& w) {
    webkit_web_view_call_async_javascript_function(
        w.view, TWO_FRAMES, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<HeldCheck> check(static_cast<HeldCheck*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(view), result, &error);
            if (value) g_object_unref(value);
            if (error) g_error_free(error);
            // A page that has gone meanwhile leaves it to the next one.
            Window* w = check->impl->find(check->label);
            if (!w || w->load != check->id || !w->page_ready) return;
            VLOG_DEBUG(LOG_TARGET, "the page of {} has drawn; its window may show", w->label);
            reveal(*w);
        },
        new HeldCheck{w.impl, w.label, w.load});
}

// The page is listening: the scripts held for it run in order, and the next ones at once. Its
// window may show once the page has drawn.
void become_ready(Window& w) {
    if (w.page_ready) return;
    w.page_ready = true;
    std::vector<HeldScript> held;
    held.swap(w.held);
    for (HeldScript& h : held) run_script(w, h.script, std::move(h.done));
    if (!w.revealed) reveal_after_frame(w);
}

gboolean on_ready_warning(gpointer data) {
    const auto* check = static_cast<const HeldCheck*>(data);
    Window* w = check->impl->find(check->label);
    if (w && w->load == check->id && !w->page_ready)
        VLOG_WARN(LOG_TARGET,
                  "the page of {} has loaded but has not said it is ready within {} s; {} scripts "
                  "wait for it (at most {})",
                  w->label, READY_WARNING_SECONDS, w->held.size(), HELD_SCRIPTS_LIMIT);
    return G_SOURCE_REMOVE;
}

// A page that starts loading takes no scripts until it is ready (see Window::page_ready); then
// those held run in order. One of our pages that does not say so in time is logged, once.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            w->page_ready = false;
            w->committed = false;
            w->load = ++w->impl->loads;
            return;
        case WEBKIT_LOAD_COMMITTED:
            w->committed = true;
            return;
        case WEBKIT_LOAD_FINISHED:
            break;
        default:
            return;
    }
    w->reloading = false;
    if (!own_page(*w)) {
        become_ready(*w);  // no page of another site says it is ready
        return;
    }
    if (w->page_ready) return;
    g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, READY_WARNING_SECONDS, on_ready_warning,
                               new HeldCheck{w->impl, w->label, w->load},
                               [](gpointer data) { delete static_cast<HeldCheck*>(data); });
}

std::string_view termination_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "ended by the program";
    }
    return "ended";
}

// The views share one web process: when it ends every window's page is gone. The first view to
// tell reloads them all and logs it; the others, already reloading, say nothing more. What is
// sent to a window meanwhile waits for its page.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->reloading) return;
    std::vector<Window*> all;
    {
        std::lock_guard lock(w->impl->table_mutex);
        for (auto& [label, other] : w->impl->windows)
            if (!other->reloading) all.push_back(other);
    }
    std::string labels;
    for (Window* other : all) labels += (labels.empty() ? "" : ", ") + other->label;
    VLOG_WARN(LOG_TARGET, "the web process of the windows {} {}; reloading their pages", labels,
              termination_text(reason));
    for (Window* other : all) {
        other->reloading = true;
        other->page_ready = false;
        other->committed = false;
        webkit_web_view_reload(other->view);
    }
}

void apply_functions(GtkWidget* widget, gpointer data) {
    const WindowSpec* spec = &static_cast<Window*>(data)->spec;
    int functions = GDK_FUNC_MOVE;
    if (spec->resizable) functions |= GDK_FUNC_RESIZE;
    if (spec->minimizable) functions |= GDK_FUNC_MINIMIZE;
    if (spec->maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (spec->closable) functions |= GDK_FUNC_CLOSE;
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
}
}  // namespace

// Our own pages say it through the bridge once mounted and listening; only a ready of the page
// now in place counts (not one of the document a new load is replacing).
void WebKitWindowHost::Impl::page_said_ready(Window& w) {
    if (!w.committed || !own_page(w) || w.page_ready) return;
    VLOG_DEBUG(LOG_TARGET, "the page of {} is ready; {} held scripts run", w.label, w.held.size());
    become_ready(w);
}

WebKitWindowHost::WebKitWindowHost(const AppContext& context)
    : impl_(std::make_shared<Impl>(context)) {
    Impl& i = *impl_;
    // Pages keep nothing on disk: the engine owns every setting.
    i.web_context = webkit_web_context_new_ephemeral();
    // The web process keeps the pages' files in memory: a module preload is then taken by its
    // import (with nothing kept, each preloaded module was fetched a second time), and a window
    // opened again finds its files there.
    webkit_web_context_set_cache_model(i.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(i.web_context, std::string(PAGE_SCHEME).c_str(),
                                           on_uri_scheme, &i, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(i.web_context), std::string(PAGE_SCHEME).c_str());
    i.settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(i.settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(i.settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(i.settings, TRUE);
}

WebKitWindowHost::~WebKitWindowHost() {
    if (impl_->settings) g_object_unref(impl_->settings);
}

void WebKitWindowHost::set_command_handler(CommandHandler handler) {
    impl_->handler = std::move(handler);
}

int WebKitWindowHost::run(std::function<void()> setup, RunEventHandler on_event) {
    Impl& i = *impl_;
    i.main_thread = std::this_thread::get_id();
    i.on_event = std::move(on_event);
    i.loop = g_main_loop_new(nullptr, FALSE);
    i.running.store(true);
    (void)i.post([&i, setup = std::move(setup)] {
        setup();
        i.on_event(RunEvent::ready, nullptr);
    });
    g_main_loop_run(i.loop);
    i.ended.store(true);
    i.running.store(false);
    g_main_loop_unref(i.loop);
    i.loop = nullptr;
    return i.exit_code;
}

bool WebKitWindowHost::post(std::function<void()> work) {
    return impl_->post(std::move(work));
}

bool WebKitWindowHost::on_main_thread() const {
    return impl_->on_main();
}

HostResult WebKitWindowHost::create_window(const WindowSpec& spec, const std::string& start_script,
                                           std::function<void()> on_destroyed) {
    Impl& i = *impl_;
    if (i.find(spec.label))
        return std::unexpected(fmt::format("a window labelled {} already exists", spec.label));

    // One content manager per window: the message handler then knows which window called.
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    const std::string allow = std::string(PAGE_ORIGIN) + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    const auto add_script = [&](const std::string& source, const char* world) {
        WebKitUserScript* script =
            world ? webkit_user_script_new_for_world(
                        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr)
                  : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list,
                                           nullptr);
        webkit_user_content_manager_add_script(manager, script);
        webkit_user_script_unref(script);
    };
    add_script(relay_script(), BRIDGE_WORLD);
    add_script(bridge_script(spec.label), nullptr);
    add_script(start_script, nullptr);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            manager, HANDLER_NAME, BRIDGE_WORLD)) {
        g_object_unref(manager);
        return std::unexpected(std::string("cannot register the command handler"));
    }

    GObject* object =
        i.first_view
            ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager,
                                    "settings", i.settings, "related-view", i.first_view, nullptr))
            : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager,
                                    "settings", i.settings, "web-context", i.web_context, nullptr));
    g_object_unref(manager);  // the view holds it
    if (!object) return std::unexpected(std::string("the web view could not be created"));
    WebKitWebView* view = WEBKIT_WEB_VIEW(object);
    if (!i.first_view) i.first_view = view;

    auto* w = new Window{.label = spec.label,
                         .spec = spec,
                         .window = nullptr,
                         .view = view,
                         .minimized = false,
                         .page_ready = false,
                         .committed = false,
                         .load = 0,
                         .held = {},
                         .reloading = false,
                         .revealed = spec.transparent,  // an overlay: see-through until painted
                         .show_held = false,
                         .present_held = false,
                         .reveal_limit = 0,
                         .on_destroyed = std::move(on_destroyed),
                         .impl = &i};
    g_signal_connect(manager, "script-message-with-reply-received::dravel",
                     G_CALLBACK(on_message_signal), w);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = GTK_WINDOW(window);
    gtk_window_set_title(w->window, spec.title.c_str());
    gtk_window_set_default_size(w->window, static_cast<int>(spec.width),
                                static_cast<int>(spec.height));
    if (!spec.resizable)
        gtk_widget_set_size_request(window, static_cast<int>(spec.width),
                                    static_cast<int>(spec.height));
    gtk_window_set_resizable(w->window, spec.resizable);
    if (spec.min_width || spec.max_width) {
        GdkGeometry g{};
        int mask = 0;
        if (spec.min_width) {
            g.min_width = static_cast<int>(*spec.min_width);
            g.min_height = static_cast<int>(spec.min_height.value_or(0));
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (spec.max_width) {
            g.max_width = static_cast<int>(*spec.max_width);
            g.max_height = static_cast<int>(spec.max_height.value_or(spec.height));
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(w->window, nullptr, &g, static_cast<GdkWindowHints>(mask));
    }
    gtk_window_set_deletable(w->window, spec.closable);
    if (spec.centred) gtk_window_set_position(w->window, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(w->window, spec.decorated);
    gtk_window_set_focus_on_map(w->window, spec.focused && spec.focusable);
    gtk_window_set_accept_focus(w->window, spec.focusable);
    gtk_window_set_keep_above(w->window, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(w->window, !spec.in_taskbar);
    gtk_window_set_skip_pager_hint(w->window, !spec.in_taskbar);
    if (!spec.focusable) gtk_window_set_type_hint(w->window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    if (spec.transparent) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, rgba);
        gtk_widget_set_app_paintable(window, TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(window, "realize", G_CALLBACK(apply_functions), w);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), w);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), window);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    if (!w->revealed) {
        // The page draws before its window is mapped: its view is mapped, at the window's size,
        // inside the window's realized X window, which stays unmapped until the page has drawn.
        // WebKit draws a view only while it is mapped, so the window's first picture is the page.
        gtk_widget_realize(window);
        gtk_widget_get_preferred_size(window, nullptr, nullptr);  // asked before it is allocated
        GtkAllocation area{.x = 0,
                           .y = 0,
                           .width = static_cast<int>(spec.width),
                           .height = static_cast<int>(spec.height)};
        gtk_widget_size_allocate(window, &area);
        gtk_widget_map(GTK_WIDGET(view));
    }
    {
        std::lock_guard lock(i.table_mutex);
        i.windows.emplace(spec.label, w);
    }
    webkit_web_view_load_uri(view, (std::string(PAGE_ORIGIN) + spec.page_path).c_str());
    if (spec.visible) show_when_painted(*w, false);
    return {};
}

bool WebKitWindowHost::has_window(std::string_view label) const {
    return impl_->find(label) != nullptr;
}

HostResult WebKitWindowHost::show(std::string_view label) {
    return impl_->with_window(label, [](Window& w) -> HostResult {
        show_when_painted(w, false);
        return {};
    });
}
HostResult WebKitWindowHost::hide(std::string_view label) {
    return impl_->with_window(label, [](Window& w) -> HostResult {
        hide_window(w);
        return {};
    });
}
HostResult WebKitWindowHost::set_focus(std::string_view label) {
    return impl_->with_window(label, [](Window& w) -> HostResult {
        show_when_painted(w, true);
        return {};
    });
}
HostResult WebKitWindowHost::minimize(std::string_view label) {
    return impl_->with_window(label, [](Window& w) -> HostResult {
        gtk_window_iconify(w.window);
        w.minimized = true;  // the window manager confirms later, if it has icons at all
        return {};
    });
}
HostResult WebKitWindowHost::close(std::string_view label) {
    return impl_->with_window(label, [](Window& w) -> HostResult {
        gtk_widget_destroy(GTK_WIDGET(w.window));
        return {};
    });
}
std::expected<bool, std::string> WebKitWindowHost::is_minimized(std::string_view label) {
    return impl_->call<bool>(
        [this, label = std::string(label)]() -> std::expected<bool, std::string> {
            Window* w = impl_->find(label);
            if (!w) return std::unexpected(fmt::format("window {} not found", label));
            return w->minimized;
        });
}
HostResult WebKitWindowHost::eval(std::string_view label, const std::string& script) {
    return impl_->with_window(label, [script](Window& w) -> HostResult {
        run_or_hold(w, script);
        return {};
    });
}
HostResult WebKitWindowHost::emit(std::string_view label, std::string_view event,
                                  const Json& payload) {
    if (!valid_event_name(event))
        return std::unexpected(fmt::format("invalid event name {:?}", std::string(event)));
    return eval(label, emit_script(event, payload));
}
void WebKitWindowHost::eval_emit_reported(std::string_view label, const std::string& first,
                                          std::string_view event, const Json& payload,
                                          DeliveryReport done) {
    if (!valid_event_name(event)) {
        done(std::unexpected(fmt::format("invalid event name {:?}", std::string(event))));
        return;
    }
    auto report = std::make_shared<DeliveryReport>(std::move(done));
    // One script: held, dropped or run as a whole.
    const std::string script = first + ";\n" + emit_script(event, payload);
    // The operation runs only for a window that is there; `report` is left for the others.
    auto held = impl_->with_window(label, [script, report](Window& w) -> HostResult {
        run_or_hold(w, script, std::move(*report));
        return {};
    });
    if (!held) (*report)(std::unexpected(held.error()));
}
HostResult WebKitWindowHost::show_no_activate(std::string_view label) {
    return impl_->with_window(label, [](Window& w) -> HostResult {
        // Shown above the others without taking the keyboard from the foreground program.
        gtk_window_set_focus_on_map(w.window, FALSE);
        gtk_window_set_keep_above(w.window, TRUE);
        gtk_widget_show(GTK_WIDGET(w.window));
        return {};
    });
}
HostResult WebKitWindowHost::hide_no_activate(std::string_view label) {
    return hide(label);
}
std::expected<double, std::string> WebKitWindowHost::scale_factor(std::string_view label) {
    return impl_->call<double>(
        [this, label = std::string(label)]() -> std::expected<double, std::string> {
            Window* w = impl_->find(label);
            if (!w) return std::unexpected(fmt::format("window {} not found", label));
            return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w->window)));
        });
}
HostResult WebKitWindowHost::resize_no_activate(std::string_view label, std::int32_t width,
                                                std::int32_t height) {
    return impl_->with_window(label, [width, height](Window& w) -> HostResult {
        const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
        const int lw = std::max(1, width / scale), lh = std::max(1, height / scale);
        gtk_widget_set_size_request(GTK_WIDGET(w.window), lw, lh);
        gtk_window_resize(w.window, lw, lh);
        return {};
    });
}
HostResult WebKitWindowHost::set_closable(std::string_view label, bool closable) {
    return impl_->with_window(label, [closable](Window& w) -> HostResult {
        w.spec.closable = closable;
        gtk_window_set_deletable(w.window, closable);
        apply_functions(GTK_WIDGET(w.window), &w);
        return {};
    });
}
HostResult WebKitWindowHost::set_minimizable(std::string_view label, bool minimizable) {
    return impl_->with_window(label, [minimizable](Window& w) -> HostResult {
        w.spec.minimizable = minimizable;
        apply_functions(GTK_WIDGET(w.window), &w);
        return {};
    });
}
namespace {
int scale_of(const Window& w) {
    return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w.window)));
}
}  // namespace
std::expected<PhysicalSize, std::string> WebKitWindowHost::inner_size(std::string_view label) {
    PhysicalSize size;
    auto r = impl_->with_window(label, [&size](Window& w) -> HostResult {
        int width = 0, height = 0;
        gtk_window_get_size(w.window, &width, &height);
        size = {width * scale_of(w), height * scale_of(w)};
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return size;
}
std::expected<PhysicalPoint, std::string> WebKitWindowHost::outer_position(std::string_view label) {
    PhysicalPoint at;
    auto r = impl_->with_window(label, [&at](Window& w) -> HostResult {
        int x = 0, y = 0;
        gtk_window_get_position(w.window, &x, &y);
        at = {x * scale_of(w), y * scale_of(w)};
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return at;
}
HostResult WebKitWindowHost::set_size(std::string_view label, std::int32_t width,
                                      std::int32_t height) {
    return impl_->with_window(label, [width, height](Window& w) -> HostResult {
        const int lw = std::max(1, width / scale_of(w)), lh = std::max(1, height / scale_of(w));
        // A window that is not resizable is held at its size by its size request.
        if (!w.spec.resizable) gtk_widget_set_size_request(GTK_WIDGET(w.window), lw, lh);
        gtk_window_resize(w.window, lw, lh);
        return {};
    });
}
HostResult WebKitWindowHost::set_position(std::string_view label, std::int32_t x, std::int32_t y) {
    return impl_->with_window(label, [x, y](Window& w) -> HostResult {
        gtk_window_move(w.window, x / scale_of(w), y / scale_of(w));
        return {};
    });
}
HostResult WebKitWindowHost::set_always_on_top(std::string_view label, bool on_top) {
    return impl_->with_window(label, [on_top](Window& w) -> HostResult {
        gtk_window_set_keep_above(w.window, on_top);
        return {};
    });
}
HostResult WebKitWindowHost::set_ignore_cursor_events(std::string_view label, bool ignore) {
    return impl_->with_window(label, [ignore](Window& w) -> HostResult {
        // An empty input shape: every pointer event goes to the window beneath.
        cairo_region_t* none = ignore ? cairo_region_create() : nullptr;
        gtk_widget_input_shape_combine_region(GTK_WIDGET(w.window), none);
        if (none) cairo_region_destroy(none);
        return {};
    });
}
namespace {
Monitor monitor_of(GdkMonitor* m) {
    GdkRectangle g{};
    gdk_monitor_get_geometry(m, &g);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(m));
    const char* model = gdk_monitor_get_model(m);
    return Monitor{.name = model ? model : "",
                   .position = {g.x * scale, g.y * scale},
                   .size = {g.width * scale, g.height * scale},
                   .scale_factor = static_cast<double>(scale)};
}
}  // namespace
std::expected<std::optional<Monitor>, std::string> WebKitWindowHost::current_monitor(
    std::string_view label) {
    std::optional<Monitor> found;
    auto r = impl_->with_window(label, [&found](Window& w) -> HostResult {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
        GdkMonitor* m = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
        if (!m) m = gdk_display_get_primary_monitor(display);
        if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
        if (m) found = monitor_of(m);
        return {};
    });
    if (!r) return std::unexpected(r.error());
    return found;
}
std::expected<std::vector<Monitor>, std::string> WebKitWindowHost::available_monitors() {
    return impl_->call<std::vector<Monitor>>(
        []() -> std::expected<std::vector<Monitor>, std::string> {
            std::vector<Monitor> all;
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return std::unexpected(std::string("no display"));
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                all.push_back(monitor_of(gdk_display_get_monitor(display, i)));
            return all;
        });
}
void WebKitWindowHost::cleanup_before_exit() {
    (void)impl_->call<void>([this]() -> HostResult {
        std::lock_guard lock(impl_->table_mutex);
        for (auto& [label, w] : impl_->windows) hide_window(*w);
        return {};
    });
}
bool WebKitWindowHost::request_exit(int code) {
    return impl_->post([impl = impl_.get(), code] { impl->deliver_exit(code); });
}

}  // namespace velto::vl_host::webkitgtk
