// The reference of bench/ui_paint.py, and its eyes on the screen.
//
//   ui_paint_host host DIST     a minimal GTK 3 + WebKitGTK host with DravelUI's web context
//                               settings (ephemeral, document-browser cache, no hardware
//                               acceleration, the pages' scheme marked secure), its views in one
//                               web process (each related to the first, as DravelUI's are). Each
//                               line "open TITLE WIDTH HEIGHT PATH" on its standard input opens a
//                               window at once showing PATH: "/tiny" is a tiny page of its own, any
//                               other path a file of DIST (a folder's index.html, else 200.html).
//                               It prints "ready" once it reads lines.
//   ui_paint_host probe TITLE LIMIT_MS [COLOURS]
//                               waits for a viewable window titled TITLE whose picture on the
//                               screen (the root window's pixels over it, after the compositor)
//                               holds at least COLOURS colours (8 unless told), and prints the
//                               monotonic time it saw it (seconds); with 8, a blank or
//                               single-coloured window never passes. Exit 1 with what it saw at
//                               the limit.
//   ui_paint_host close TITLE   asks every window titled TITLE to close (WM_DELETE_WINDOW).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* SCHEME = "dravelui";
constexpr const char* TINY =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>tiny</title></head>"
    "<body style=\"margin:0;font:16px sans-serif\"><h1>Dravel</h1><p>A tiny page of a few words "
    "to paint.</p></body></html>";
constexpr std::size_t PAINTED_COLOURS = 8;

// -- the host ----------------------------------------------------------------------------------
std::string dist;
WebKitWebContext* context = nullptr;
WebKitSettings* settings = nullptr;
WebKitWebView* first_view = nullptr;  // the others are related to it: one web process for all

std::string content_type(const std::string& path) {
    const auto dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "css") return "text/css";
    if (ext == "json") return "application/json";
    if (ext == "woff2") return "font/woff2";
    if (ext == "ttf") return "font/ttf";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    return "text/html";
}

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    std::string body;
    std::string type = "text/html";
    if (path == "/tiny") {
        body = TINY;
    } else if (read_file(dist + path, body)) {
        type = content_type(path);
    } else if (!read_file(dist + path + "/index.html", body) &&
               !read_file(dist + "/200.html", body)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, path.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* copy = new std::string(std::move(body));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        copy->data(), static_cast<gssize>(copy->size()), nullptr);
    g_object_set_data_full(G_OBJECT(stream), "body", copy,
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void open_window(const std::string& title, int width, int height, const std::string& path) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    GtkWidget* view =
        GTK_WIDGET(first_view ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings,
                                             "related-view", first_view, nullptr)
                              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                             "settings", settings, nullptr));
    if (!first_view) first_view = WEBKIT_WEB_VIEW(g_object_ref(view));
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                             (std::string(SCHEME) + "://app" + path).c_str());
}

gboolean on_line(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* raw = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    std::istringstream line(raw);
    g_free(raw);
    std::string verb, title, path;
    int width = 0, height = 0;
    line >> verb >> title >> width >> height >> path;
    if (verb == "open" && width > 0 && height > 0 && !path.empty())
        open_window(title, width, height, path);
    else if (verb == "quit")
        gtk_main_quit();
    return G_SOURCE_CONTINUE;
}

int run_host(const char* folder) {
    dist = folder;
    gtk_init(nullptr, nullptr);
    context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    webkit_web_context_register_uri_scheme(context, SCHEME, serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), SCHEME);
    settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_line, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}

// -- the eyes ----------------------------------------------------------------------------------
struct Found {
    ::Window id = 0;
    bool viewable = false;
};

void find_titled(Display* d, ::Window w, const std::string& title, std::vector<Found>& out) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        if (title == name) {
            XWindowAttributes a{};
            XGetWindowAttributes(d, w, &a);
            out.push_back({w, a.map_state == IsViewable});
        }
        XFree(name);
    }
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) find_titled(d, children[i], title, out);
    if (children) XFree(children);
}

// The number of colours (up to `enough`) in the screen's picture over `w`.
std::size_t colours_on_screen(Display* d, ::Window w, std::size_t enough) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.width <= 0 || a.height <= 0) return 0;
    const ::Window root = DefaultRootWindow(d);
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + a.width, sw), y1 = std::min(y + a.height, sh);
    if (x1 <= x0 || y1 <= y0) return 0;
    XImage* image = XGetImage(d, root, x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> seen;
    for (int j = 0; j < image->height && seen.size() < enough; ++j)
        for (int i = 0; i < image->width && seen.size() < enough; ++i)
            seen.insert(XGetPixel(image, i, j));
    XDestroyImage(image);
    return seen.size();
}

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Windows come and go while they are walked: an error about one that has gone is no fault.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

int run_probe(const std::string& title, long limit_ms, std::size_t enough) {
    XSetErrorHandler(ignore_x_error);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "probe: no display\n");
        return 2;
    }
    const double end = now_seconds() + static_cast<double>(limit_ms) / 1000.0;
    std::string saw = "no window";
    while (now_seconds() < end) {
        std::vector<Found> found;
        find_titled(d, DefaultRootWindow(d), title, found);
        for (const Found& f : found) {
            if (!f.viewable) {
                saw = "a window not viewable";
                continue;
            }
            const std::size_t colours = colours_on_screen(d, f.id, enough);
            if (colours >= enough) {
                std::printf("%.6f\n", now_seconds());
                XCloseDisplay(d);
                return 0;
            }
            saw = "a viewable window of " + std::to_string(colours) + " colour(s)";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    std::fprintf(stderr, "probe: no painted window '%s' within %ld ms (saw %s)\n", title.c_str(),
                 limit_ms, saw.c_str());
    XCloseDisplay(d);
    return 1;
}

int run_close(const std::string& title) {
    XSetErrorHandler(ignore_x_error);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    std::vector<Found> found;
    find_titled(d, DefaultRootWindow(d), title, found);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    for (const Found& f : found) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = f.id;
        e.xclient.message_type = protocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(del);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, f.id, False, NoEventMask, &e);
    }
    XSync(d, False);
    XCloseDisplay(d);
    std::printf("%zu\n", found.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "host" && argc == 3) return run_host(argv[2]);
    if (mode == "probe" && (argc == 4 || argc == 5))
        return run_probe(argv[2], std::atol(argv[3]),
                         argc == 5 ? std::strtoul(argv[4], nullptr, 10) : PAINTED_COLOURS);
    if (mode == "close" && argc == 3) return run_close(argv[2]);
    std::fprintf(stderr,
                 "usage: ui_paint_host host DIST | probe TITLE LIMIT_MS [COLOURS] | close TITLE\n");
    return 2;
}
