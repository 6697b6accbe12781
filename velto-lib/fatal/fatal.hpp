// fatal.hpp -- the single way to stop a task, a thread or the program on a programming error or an
// impossible state. Any thread.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace velto_lib {

// Thrown by `fatal` so that the task or thread it happens in ends; the task runner and the thread
// entry wrappers catch it, and on the main thread (or where nothing catches it) the process exits
// with 101 after the text was logged through the panic hook.
class FatalError : public std::exception {
public:
    explicit FatalError(std::string text) : text_(std::move(text)) {}
    [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// Logs `text` at ERROR (target "panic") with the location, then throws FatalError.
[[noreturn]] void fatal(std::string_view text);

// Logs `text` like `fatal`, then exits the process with 101 at once.
[[noreturn]] void fatal_exit(std::string_view text);

}  // namespace velto_lib
