// error.hpp -- the error value of every expected failure: the exact text the user or peer sees.
// Any thread.
#pragma once

#include <string>
#include <utility>

namespace velto_lib {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}

    [[nodiscard]] const std::string& what() const noexcept { return message; }
    friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace velto_lib
