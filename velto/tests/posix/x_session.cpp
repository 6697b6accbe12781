/*
 * Starts and watches real processes and reads pictures and window facts from a private X display.
 * An XSession brings up Xvfb first, learns its display number through a pipe, then runs the window
 * manager and compositor on it and returns only when both answer. Queries reach that display in
 * two ways: shell tools whose output is parsed, and, where a few milliseconds matter, direct Xlib
 * calls. Both kinds of picture end up as 0xRRGGBB pixels in a Screenshot. Process trees and their
 * memory are read from /proc.
 */
#include "x_session.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable itself.
extern char** environ;

namespace velto::test {

namespace {
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const auto eq = entry.find('=');
        // Split at the first '=' only, since a value may hold more: "A=b=c" gives key "A" and
        // value "b=c". An entry without '=' is dropped.
        if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    // Written last, so that a name in `extra` replaces the inherited value instead of appearing
    // twice.
    for (const auto& [k, v] : extra) all[k] = v;
    std::vector<std::string> out;
    for (const auto& [k, v] : all) out.push_back(k + "=" + v);
    return out;
}

// What a shell command prints on its standard output (its errors are dropped).
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        // Reading until fread gives 0 drains the pipe before pclose waits for the command to end.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // Trailing newlines and spaces are gone by now, so a command that printed only those counts as
    // having printed nothing; newlines between lines stay.
    return out;
}

// Starts argv[0], looked up on PATH, and returns its pid without waiting for it. `argv` must not
// be empty. The caller owns `actions` and must reap the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            posix_spawn_file_actions_t* actions) {
    // These hold pointers into the strings of `argv` and `env`, which outlive the call; both
    // arrays must end in a null pointer.
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns its error number directly, so any value but 0 means no process was
    // started.
    if (posix_spawnp(&pid, a[0], actions, nullptr, a.data(), e.data()) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    return pid;
}
}  // namespace

Child::Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    pid_ = spawn(argv, merged_environment(env), &actions);
    posix_spawn_file_actions_destroy(&actions);
}

Child::~Child() {
    // running() also reaps a child that has ended, so no signal goes to a pid the system may have
    // given to another process. After the kill, the wait collects the child so that it does not
    // stay a zombie.
    if (running()) {
        ::kill(pid_, SIGKILL);
        (void)wait(std::chrono::seconds(5));
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Once a status is stored waitpid is not called again, as a pid can be reaped only once; later
    // calls return the stored code at once, whatever their limit.
    while (!status_) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // The deadline is checked after waitpid, so even a limit of zero looks at the child once;
        // running() relies on this.
        if (std::chrono::steady_clock::now() > until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

bool Child::running() {
    return !wait(std::chrono::milliseconds(0)).has_value();
}

std::size_t Screenshot::count(std::uint32_t colour) const {
    std::size_t n = 0;
    for (const auto p : rgb) n += p == colour;
    return n;
}

std::pair<std::uint32_t, std::size_t> Screenshot::commonest() const {
    std::map<std::uint32_t, std::size_t> counts;
    for (const auto p : rgb) ++counts[p];
    // An empty picture returns this {0, 0}. The map goes through colours in ascending order and
    // only a larger count replaces the best, so with 5 pixels each of 0x000000 and 0xffffff the
    // answer is 0x000000.
    std::pair<std::uint32_t, std::size_t> most{0, 0};
    for (const auto& [colour, n] : counts)
        if (n > most.second) most = {colour, n};
    return most;
}

XSession::XSession() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child the pipe's write end becomes descriptor 3, the number given after -displayfd
    // below.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    const std::vector<std::string> argv = {"Xvfb", "-displayfd",   "3",         "-screen",
                                           "0",    "1280x1024x24", "-nolisten", "tcp"};
    const pid_t pid = spawn(argv, merged_environment({}), &actions);
    // The parent's write end is closed next: read reports the end of the pipe only when no process
    // holds that end open any more.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    // Xvfb writes its display number once it accepts clients: on a loaded machine that may take
    // many seconds, so the deadline is generous; an Xvfb that ends first closes the pipe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    pollfd p{fds[0], POLLIN, 0};
    std::string number;
    bool ended = false;
    for (;;) {
        // Recomputed on each round, so neither an interrupted poll nor a byte that arrives extends
        // the total wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char c;
        // poll also wakes when the other end is closed; read then gives 0 bytes, which tells an
        // Xvfb that ended from one that is merely slow.
        if (::read(fds[0], &c, 1) != 1) {
            ended = true;
            break;
        }
        // The newline completes the number: the bytes "99\n" make the display ":99".
        if (c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    // No Child owns Xvfb, so it is killed and reaped by hand before throwing; this works equally
    // if it has already ended.
    if (number.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error(ended ? "Xvfb ended without giving a display"
                                       : "Xvfb gave no display within 90 s");
    }
    display_ = ":" + number;
    xvfb_pid_ = pid;
    wm_.emplace(std::vector<std::string>{"openbox"},
                std::map<std::string, std::string>{{"DISPLAY", display_}});
    compositor_.emplace(std::vector<std::string>{"xcompmgr"},
                        std::map<std::string, std::string>{{"DISPLAY", display_}});
    // Windows are made only once the manager has taken the screen and the compositor runs: a
    // window mapped before either would be placed and drawn as neither does.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Declared outside the loop so that the timeout message can quote the last answers.
    std::string manager, compositor;
    int restarts = 0;
    while (true) {
        // The window manager sets this root property to the id of a window of its own; xprop
        // prints "window id" only when it is set.
        manager = output_of("xprop -display " + display_ + " -root _NET_SUPPORTING_WM_CHECK");
        compositor = output_of("DISPLAY=" + display_ + " xdotool search --name '^xcompmgr$'");
        if (manager.find("window id") != std::string::npos && !compositor.empty()) break;
        // xcompmgr ends on an X error met while it starts (seen on a busy machine): started again.
        if (!compositor_->running()) {
            // emplace destroys the old Child first. Its exit status was stored by running(), so
            // nothing is killed.
            compositor_.emplace(std::vector<std::string>{"xcompmgr"},
                                std::map<std::string, std::string>{{"DISPLAY", display_}});
            ++restarts;
        }
        // Only Xvfb needs ending here: wm_ and compositor_ are complete members, so their own
        // destructors end them as the exception leaves.
        if (std::chrono::steady_clock::now() > until) {
            ::kill(xvfb_pid_, SIGKILL);  // the destructor does not run for a throwing constructor
            ::waitpid(xvfb_pid_, nullptr, 0);
            throw std::runtime_error("no window manager and compositor on " + display_ +
                                     " within 30 s: the manager's check '" + manager +
                                     "', the compositor's window '" + compositor + "', " +
                                     std::to_string(restarts) + " compositor restart(s)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

XSession::~XSession() {
    // The clients go before the server, so they do not lose their display while still running.
    compositor_.reset();
    wm_.reset();
    ::kill(xvfb_pid_, SIGTERM);
    // SIGTERM lets Xvfb remove its lock file and socket, which SIGKILL would leave behind. This
    // wait has no limit: it lasts until Xvfb has ended.
    int status = 0;
    ::waitpid(xvfb_pid_, &status, 0);
}

namespace {
// The picture `command` writes in xwd's format.
std::optional<Screenshot> xwd_picture(const std::string& command) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string data;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        data.append(buffer, n);
    ::pclose(pipe);
    // The last header field read below, number 19, ends at byte 80, so this check keeps all of
    // them inside the data.
    if (data.size() < 100) {
        std::fprintf(stderr, "xwd gave %zu bytes\n", data.size());
        return std::nullopt;
    }
    // Field i is the four bytes from offset 4 * i: 00 00 05 00 reads as 1280.
    const auto field = [&](int i) {  // the header is big-endian
        const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + 4 * i;
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
               (std::uint32_t(b[2]) << 8) | b[3];
    };
    const std::uint32_t header_size = field(0), width = field(4), height = field(5),
                        byte_order = field(7), bits_per_pixel = field(11),
                        bytes_per_line = field(12), red_mask = field(14), green_mask = field(15),
                        blue_mask = field(16), ncolors = field(19);
    // The pixels follow the header and a colour table of 12 bytes an entry: a 104-byte header with
    // 256 colours puts them at 104 + 3072 = 3176.
    const std::size_t image = header_size + 12 * ncolors;
    const std::size_t bytes = bits_per_pixel / 8;  // Xvfb packs 24-bit pixels in 3 bytes
    // Rows are counted by bytes_per_line, not width * bytes, because a row may end in padding. A
    // cut-off dump is refused here, before the loops index into it.
    if ((bytes != 3 && bytes != 4) || data.size() < image + std::size_t(bytes_per_line) * height) {
        std::fprintf(stderr, "xwd image not understood: %u bits per pixel, %zu bytes\n",
                     bits_per_pixel, data.size());
        return std::nullopt;
    }
    const auto channel = [](std::uint32_t pixel, std::uint32_t mask) {
        // Without this return a mask of 0 would keep the loop below shifting for ever.
        if (mask == 0) return 0u;
        int shift = 0;
        while (!(mask & 1u)) {
            mask >>= 1;
            ++shift;
        }
        // Both are now shifted down to bit 0: pixel 0x123456 with mask 0x00ff00 gives shift 8,
        // mask 0xff and result 0x34.
        return (pixel >> shift) & mask;
    };
    Screenshot shot{static_cast<int>(width), static_cast<int>(height), {}};
    shot.rgb.reserve(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + image +
                            std::size_t(y) * bytes_per_line + bytes * x;
            // Byte order 0 means the lowest byte comes first: 56 34 12 becomes 0x123456. Otherwise
            // the index runs backwards, and 12 34 56 gives the same pixel.
            std::uint32_t pixel = 0;
            for (std::size_t i = 0; i < bytes; ++i)
                pixel |= std::uint32_t(b[byte_order == 0 ? i : bytes - 1 - i]) << (8 * i);
            shot.rgb.push_back((channel(pixel, red_mask) << 16) |
                               (channel(pixel, green_mask) << 8) | channel(pixel, blue_mask));
        }
    }
    return shot;
}
}  // namespace

std::optional<Screenshot> XSession::screenshot() const {
    // -silent stops xwd from ringing the display's bell.
    return xwd_picture("xwd -root -silent -display " + display_);
}

// Works in two passes: the first notes every process's parent and name, the second climbs from
// each process towards `root`. `root` itself is not in the result.
std::vector<pid_t> processes_below(pid_t root, std::string_view name_prefix) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> name;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* e = ::readdir(proc)) {
            // atoi gives 0 for entries that are not processes, such as "self" or "meminfo".
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string line;
            // A process may end between the listing and this read; the line is then empty and the
            // check for brackets skips it.
            std::getline(stat, line);
            // pid (name) state ppid ...: the name may hold spaces and brackets.
            const auto open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            // Two past the last ')' is the state letter. "42 (a) b) S 7" has brackets at 3 and 8,
            // so the name is "a) b" and the rest starts "S 7".
            std::istringstream rest(line.substr(close + 2));
            char state;
            pid_t ppid = 0;
            rest >> state >> ppid;
            parent[pid] = ppid;
            name[pid] = line.substr(open + 1, close - open - 1);
        }
        ::closedir(proc);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, ppid] : parent) {
        // Linux keeps at most 15 characters of a name here, so a longer prefix matches no ordinary
        // process.
        if (!name[pid].starts_with(name_prefix)) continue;
        // Climbs one parent at a time: with 50 under 40 under 30 and root 30, process 50 is found
        // at the second step. The climb gives up at pid 1 or at a parent absent from the map.
        for (pid_t p = ppid; p > 1; p = parent.count(p) ? parent[p] : 0)
            if (p == root) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

std::uint64_t pss_kib_of_tree(pid_t root) {
    std::vector<pid_t> tree = processes_below(root);
    // processes_below leaves the root out, so it is added here and counted once.
    tree.push_back(root);
    std::uint64_t total = 0;
    for (const pid_t pid : tree) {
        std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps_rollup");
        // The colon keeps out lines such as "Pss_Anon:", whose amounts the total already holds. A
        // process that has ended, or whose file cannot be opened, adds nothing.
        for (std::string line; std::getline(smaps, line);)
            if (line.starts_with("Pss:")) total += std::stoull(line.substr(4));
    }
    return total;
}

bool shows_window(const XSession& x, std::string_view title) {
    const std::string command = "DISPLAY=" + x.display() +
                                " xdotool search --onlyvisible --name '^" + std::string(title) +
                                "$' >/dev/null 2>&1";
    // xdotool's search exits with 0 when it found a window; the shell passes that status on.
    return std::system(command.c_str()) == 0;
}

std::optional<std::string> viewable_window(const XSession& x, std::string_view title) {
    std::string ids =
        output_of("DISPLAY=" + x.display() + " xdotool search --onlyvisible --name '^" +
                  std::string(title) + "$'");
    // Several matches come one to a line and the first is taken. With a single line find gives
    // npos, and substr keeps it whole.
    ids = ids.substr(0, ids.find('\n'));
    if (ids.empty()) return std::nullopt;
    return ids;
}

std::string focused_window(const XSession& x) {
    return output_of("DISPLAY=" + x.display() + " xdotool getwindowfocus");
}

std::optional<Screenshot> window_picture(const XSession& x, std::string_view id) {
    return xwd_picture("xwd -silent -display " + x.display() + " -id " + std::string(id));
}

namespace {

// The X errors of a window that vanished or is not viewable yet are expected while watching it:
// the call that met one gives no answer and is asked again.
int ignore_x_error(Display*, XErrorEvent*) {
    // Xlib ignores the value. What matters is that this returns at all, since Xlib's default
    // handler ends the process.
    return 0;
}

// The atoms a window's title is read with. An atom's number belongs to one X server, which
// numbers atoms in the order its clients first name them (in a test session that order varies
// with the machine's load: the window manager or the compositor first), so they are asked of
// each display and never kept from another session's.
struct TitleAtoms {
    Atom name = 0, utf8 = 0;
};

TitleAtoms title_atoms(Display* display) {
    // False makes the server create the atom if no client has named it yet, so the lookup works
    // before any window has a title.
    return {XInternAtom(display, "_NET_WM_NAME", False),
            XInternAtom(display, "UTF8_STRING", False)};
}

std::string window_title(Display* display, const TitleAtoms& atoms, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length is in 32-bit units, so at most 1024 bytes of title are read. A window without the
    // property, or with one of another type, yields an empty title.
    if (XGetWindowProperty(display, window, atoms.name, 0, 256, False, atoms.utf8, &type, &format,
                           &count, &left, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
}

// The first window below `parent` (at any depth) titled `title`.
Window find_titled(Display* display, const TitleAtoms& atoms, Window parent,
                   std::string_view title) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &n)) return 0;
    Window found = 0;
    // Each child is compared before its own descendants are searched, and the first match ends the
    // loop. The search goes deep because a window manager may put a window inside a frame.
    for (unsigned int i = 0; i < n && !found; ++i)
        found = window_title(display, atoms, children[i]) == title
                    ? children[i]
                    : find_titled(display, atoms, children[i], title);
    if (children) XFree(children);
    return found;
}

std::optional<Screenshot> picture_of(Display* display, Window window) {
    XWindowAttributes attributes;
    // XGetImage fails on a window that is not viewable, so that is asked first; the window can
    // still vanish in between, hence the null check on the image.
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Screenshot shot{attributes.width, attributes.height, {}};
    shot.rgb.reserve(std::size_t(shot.width) * shot.height);
    // In this layout a pixel can be copied straight from the row, far faster than through
    // XGetPixel, which handles the others. Speed counts because first_pictures takes pictures back
    // to back.
    const bool packed = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
    for (int y = 0; y < shot.height; ++y) {
        const char* row = image->data + std::ptrdiff_t(y) * image->bytes_per_line;
        for (int x = 0; x < shot.width; ++x) {
            std::uint32_t pixel = 0;
            if (packed)
                std::memcpy(&pixel, row + 4 * x, 4);
            else
                pixel = static_cast<std::uint32_t>(XGetPixel(image, x, y));
            // The top byte is not colour: 0xff336699 is stored as 0x336699.
            shot.rgb.push_back(pixel & 0xffffffu);
        }
    }
    XDestroyImage(image);
    return shot;
}

}  // namespace

FirstPictures first_pictures(const XSession& x, std::string_view title, std::chrono::seconds limit,
                             std::chrono::milliseconds span) {
    FirstPictures seen;
    Display* display = XOpenDisplay(x.display().c_str());
    if (!display) return seen;
    // The handler is shared by the whole process, so the previous one is put back before
    // returning.
    const auto previous = XSetErrorHandler(ignore_x_error);
    const TitleAtoms atoms = title_atoms(display);
    const auto until = std::chrono::steady_clock::now() + limit;
    Window window = 0;
    // `limit` bounds the picture-taking as well as the search: with a limit of 10 s and a window
    // first viewable at 9.5 s, a `span` of 2 s is cut to about half a second.
    while (std::chrono::steady_clock::now() < until) {
        // Once found the window is kept, so later rounds spend no time walking the tree.
        if (!window) window = find_titled(display, atoms, DefaultRootWindow(display), title);
        if (window) {
            if (auto shot = picture_of(display, window)) {
                seen.pictures.push_back(std::move(*shot));
                seen.taken.push_back(std::chrono::steady_clock::now());
                // Measured from the first picture to the latest, so a `span` of zero ends after
                // one picture. Otherwise `continue` skips the pause below.
                if (seen.taken.back() - seen.taken.front() >= span) break;
                continue;
            }
            // Before the first picture an unviewable window is simply waited for; after it, the
            // same answer ends the watch.
            if (!seen.pictures.empty()) break;  // it went away again
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return seen;
}

std::string read_text(const std::filesystem::path& path) {
    // A file that cannot be opened leaves the stream without characters, so the iterators meet at
    // once and the text is empty.
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // `done` is asked before the clock is read, so it gets at least one try even with a limit of
    // zero. A slow `done` is not interrupted, and if it then holds the answer is true even past
    // the limit.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace velto::test
