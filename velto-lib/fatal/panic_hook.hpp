// panic_hook.hpp -- the process's report of fatal errors ("panics"): where and what, then a
// backtrace, at ERROR under the program's own target. Install it first thing in main; report from
// any thread.
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

namespace velto_lib {

// From now on panics are logged under `target` ("dravel_next", "velto") while logging is enabled,
// and leave no trace while it is not; nothing more goes to standard error. Also makes an
// exception that escapes a thread or main end the process with 101 after it was reported.
void install_panic_hook(std::string_view target);

// ERROR "PANIC at {location}: {message}", then ERROR "PANIC backtrace:\n{backtrace}". Before the
// hook is installed, one line on standard error instead.
void report_panic(std::string_view location, std::string_view message) noexcept;

// "file:line:column", the file relative to the repository root.
[[nodiscard]] std::string panic_location(const std::source_location& where);

namespace detail {
// For an exception that ends a thread: a FatalError was reported where it was raised; anything
// else is reported here as a panic without a location.
void report_escaped_exception(std::exception_ptr failure) noexcept;
}  // namespace detail

// Runs `body` as the whole work of a thread, so that a fatal error, or any other exception, ends
// only that thread instead of the process. (Tasks on a runtime are covered by its own handler.)
template <class Body>
void run_guarded(Body&& body) noexcept {
    try {
        static_cast<Body&&>(body)();
    } catch (...) {
        detail::report_escaped_exception(std::current_exception());
    }
}

}  // namespace velto_lib
