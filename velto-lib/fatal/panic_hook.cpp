#include "velto-lib/fatal/panic_hook.hpp"

#include <fmt/format.h>

#include <boost/stacktrace.hpp>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "velto-lib/fatal/fatal.hpp"
#include "velto-lib/log/log.hpp"

namespace velto_lib {
namespace {

constexpr std::string_view UNKNOWN_LOCATION = "<unknown location>";
constexpr std::string_view NON_STRING_PAYLOAD = "<non-string panic payload>";

struct Hook {
    std::mutex mutex;  // guards target
    std::optional<std::string> target;
};

Hook& hook() {
    static auto* instance = new Hook;  // never destroyed: a panic may come during exit
    return *instance;
}

std::optional<std::string> hook_target() {
    Hook& h = hook();
    const std::lock_guard lock(h.mutex);
    return h.target;
}

// The message of an exception that ended a thread or task, or none for a FatalError (already
// reported where it was raised).
std::optional<std::string> unreported_message(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const FatalError&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string(NON_STRING_PAYLOAD);
    }
}

[[noreturn]] void on_terminate() noexcept {
    if (const std::exception_ptr failure = std::current_exception()) {
        detail::report_escaped_exception(failure);
    } else {
        report_panic(UNKNOWN_LOCATION, "terminate called without an active exception");
    }
    log::flush();
    std::_Exit(101);
}

}  // namespace

void install_panic_hook(std::string_view target) {
    {
        Hook& h = hook();
        const std::lock_guard lock(h.mutex);
        h.target = std::string(target);
    }
    std::set_terminate(on_terminate);
}

void report_panic(std::string_view location, std::string_view message) noexcept {
    try {
        const std::optional<std::string> target = hook_target();
        if (!target) {
            fmt::print(stderr, "PANIC at {}: {}\n", location, message);
            return;
        }
        if (!log::enabled(log::Level::error)) return;
        VLOG_ERROR(*target, "PANIC at {}: {}", location, message);
        // skip 1: this function's own frame
        std::string trace = boost::stacktrace::to_string(boost::stacktrace::stacktrace(1, 64));
        while (!trace.empty() && trace.back() == '\n') trace.pop_back();
        VLOG_ERROR(*target, "PANIC backtrace:\n{}", trace);
    } catch (...) {
        // A report that fails (out of memory) must not turn into a second failure.
    }
}

std::string panic_location(const std::source_location& where) {
    return fmt::format("{}:{}:{}", log::source_path(where.file_name()), where.line(),
                       where.column());
}

namespace detail {

void report_escaped_exception(std::exception_ptr failure) noexcept {
    if (!failure) return;
    try {
        if (const std::optional<std::string> message = unreported_message(failure))
            report_panic(UNKNOWN_LOCATION, *message);
    } catch (...) {
    }
}

}  // namespace detail

}  // namespace velto_lib
