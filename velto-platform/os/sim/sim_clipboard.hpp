// sim_clipboard.hpp -- a clipboard in memory with the rules of the real one: one thread at a time
// has it open, every other call needs it open, and closing it after a change notifies the
// clipboard viewers. A test can make the next open or the next set fail.
// Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velto-platform/os/clipboard.hpp"

namespace velto_os::sim {

using ClipboardFormats = std::map<std::uint32_t, std::vector<std::byte>>;

class SimClipboard final : public Clipboard {
  public:
    // `on_change` runs, outside the clipboard's lock, after a close that followed a change.
    explicit SimClipboard(std::function<void()> on_change = {});

    [[nodiscard]] std::expected<void, OsError> open() override;
    [[nodiscard]] std::expected<void, OsError> close() override;
    [[nodiscard]] std::expected<void, OsError> empty() override;
    [[nodiscard]] std::uint32_t next_format(std::uint32_t after) override;
    [[nodiscard]] std::optional<std::string> format_name(std::uint32_t format) override;
    [[nodiscard]] ClipboardRead read(std::uint32_t format, std::size_t limit) override;
    [[nodiscard]] std::expected<void, OsError> set(std::uint32_t format,
                                                   std::span<const std::byte> bytes) override;
    [[nodiscard]] std::expected<std::uint32_t, OsError> register_format(
        std::string_view name) override;

    // What the clipboard holds, for tests; reading it needs no open.
    [[nodiscard]] ClipboardFormats contents() const;
    // How many changes were announced so far.
    [[nodiscard]] std::uint64_t change_count() const;
    // The next `open` fails with `error`, as when another program has the clipboard open.
    void fail_next_open(OsError error, std::size_t times = 1);
    // The next `set` fails with `error` and stores nothing.
    void fail_next_set(OsError error);

  private:
    // With the mutex held: the calling thread has the clipboard open.
    [[nodiscard]] bool opened_here() const;

    std::function<void()> on_change_;
    mutable std::mutex mutex_;  // guards every field below
    ClipboardFormats formats_;
    std::optional<std::thread::id> opener_;
    bool changed_since_open_ = false;
    std::optional<OsError> next_open_failure_;
    std::size_t open_failures_left_ = 0;
    std::optional<OsError> next_set_failure_;
    std::map<std::string, std::uint32_t> registered_;  // lower-case name -> format
    std::map<std::uint32_t, std::string> names_;       // format -> name as first registered
    std::uint64_t changes_ = 0;
};

}  // namespace velto_os::sim
