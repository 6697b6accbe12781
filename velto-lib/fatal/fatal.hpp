// fatal.hpp -- the single way to stop a task, a thread or the program on a programming error or an
// impossible state. Any thread.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace velto_lib {

// Thrown by `fatal` so that the task or thread it happens in ends; the task runtime
// (velto-lib/async) and the thread wrapper `run_guarded` (panic_hook.hpp) catch it, and on the
// main thread (or where nothing catches it) the process exits with 101. The text was already
// reported through the panic hook where it was raised.
class FatalError : public std::exception {
  public:
    explicit FatalError(std::string text) : text_(std::move(text)) {}
    [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

// Reports `text` with the caller's location through the panic hook, then throws FatalError.
[[noreturn]] void fatal(std::string_view text,
                        std::source_location where = std::source_location::current());

// Reports `text` like `fatal`, then exits the process with 101 at once.
[[noreturn]] void fatal_exit(std::string_view text,
                             std::source_location where = std::source_location::current());

}  // namespace velto_lib
