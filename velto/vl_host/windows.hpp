// windows.hpp -- finding the open built-in windows and creating them on the main thread for a
// task that waits. Lookups: any thread; `show_or_create_window`: async-runtime tasks only (it
// waits for the main thread, so it would wait for itself there).
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "velto-lib/async/runtime.hpp"
#include "velto-lib/error/error.hpp"
#include "velto/vl_host/built_in_window.hpp"
#include "velto/vl_host/window_host.hpp"

namespace velto::vl_host {

class BuiltInWindows {
  public:
    BuiltInWindows(WindowHost& host, std::string locale);

    // The open window labelled with the value's text (modal dialogs never match).
    [[nodiscard]] std::optional<std::string> get_window(BuiltInWindow window) const;
    // The open window with this exact label, the suffixed dialogs included.
    [[nodiscard]] std::optional<std::string> get_window(std::string_view label) const;

    // The open window of that label unchanged, else a new one made on the main thread with its
    // description and start script; tasks asking for the same window at once get the one window.
    // Fails with "receive window failed".
    velto_lib::async::Task<std::expected<std::string, velto_lib::Error>> show_or_create_window(
        BuiltInWindow window);

    [[nodiscard]] WindowHost& host() const { return host_; }

    // Whether a window other than the overlays has been asked for.
    [[nodiscard]] bool asked_for_any() const { return asked_for_any_.load(); }

  private:
    WindowHost& host_;
    std::string locale_;
    std::atomic<std::uint64_t> modal_window_counter_{0};
    std::atomic<bool> asked_for_any_{false};
};

}  // namespace velto::vl_host
