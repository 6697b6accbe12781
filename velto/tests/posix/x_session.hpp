// x_session.hpp -- for the tests of the real window host: child processes with their own
// environment, and an X display of their own (Xvfb with openbox and xcompmgr, so overlay
// windows get a window manager and a compositor), with a screenshot of the whole screen or the
// picture of one window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::test {

class Child {
  public:
    // `env` is added to (and overrides) the test's own environment.
    Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env);
    ~Child();  // kills it when still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The exit code when it ended within `limit` (-1 for a signal), else none.
    std::optional<int> wait(std::chrono::milliseconds limit);
    [[nodiscard]] bool running();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
    [[nodiscard]] std::size_t count(std::uint32_t colour) const;
    // The colour most pixels have, and how many have it.
    [[nodiscard]] std::pair<std::uint32_t, std::size_t> commonest() const;
};

class XSession {
  public:
    XSession();  // Xvfb, then openbox and xcompmgr on it
    ~XSession();
    [[nodiscard]] const std::string& display() const { return display_; }
    [[nodiscard]] std::optional<Screenshot> screenshot() const;

  private:
    std::string display_;
    pid_t xvfb_pid_ = -1;  // started with its display pipe, so not a Child
    std::optional<Child> wm_, compositor_;
};

// Proportional set size of `pid` and every process below it, in KiB.
[[nodiscard]] std::uint64_t pss_kib_of_tree(pid_t pid);

// The processes below `root` (at any depth) whose name starts with `name_prefix`.
[[nodiscard]] std::vector<pid_t> processes_below(pid_t root, std::string_view name_prefix = "");

// Whether the display shows a window titled exactly `title`.
[[nodiscard]] bool shows_window(const XSession& x, std::string_view title);

// The id of a window titled exactly `title` that is mapped and viewable, if there is one.
[[nodiscard]] std::optional<std::string> viewable_window(const XSession& x, std::string_view title);

// The id of the window that has the keyboard focus; empty when none has.
[[nodiscard]] std::string focused_window(const XSession& x);

// The picture of the window `id` itself, as the window has drawn it (what may cover it aside).
[[nodiscard]] std::optional<Screenshot> window_picture(const XSession& x, std::string_view id);

// The pictures a window titled exactly `title` shows from the moment it first becomes viewable:
// one taken as soon as the X server reports it viewable, then as fast as the server gives them
// until `span` has passed (read in the test's own process, a few milliseconds apart, so a window
// that stands blank for a frame or two is seen). Empty when no such window is viewable within
// `limit`.
struct FirstPictures {
    std::vector<Screenshot> pictures;
    std::vector<std::chrono::steady_clock::time_point> taken;  // when each was read
};
[[nodiscard]] FirstPictures first_pictures(const XSession& x, std::string_view title,
                                           std::chrono::seconds limit,
                                           std::chrono::milliseconds span);
// The file's text; empty when it cannot be read.
[[nodiscard]] std::string read_text(const std::filesystem::path& path);

// Whether `done` holds within `limit`, asked every 20 ms.
[[nodiscard]] bool within(std::chrono::seconds limit, const std::function<bool()>& done);

}  // namespace velto::test
