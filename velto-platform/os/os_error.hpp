// os_error.hpp -- the failure of a facility call: the operating system's message and code.
// Any thread. The facilities sit below velto_lib, so they carry their own small error type;
// callers turn it into a velto_lib::Error with the system's text where the context is known.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace velto_os {

struct OsError {
    std::string message;
    std::int64_t code = 0;

    OsError() = default;
    explicit OsError(std::string text, std::int64_t os_code = 0)
        : message(std::move(text)), code(os_code) {}
    friend bool operator==(const OsError&, const OsError&) = default;
};

}  // namespace velto_os
