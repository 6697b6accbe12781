// base64.hpp -- standard base64 (RFC 4648: A-Z, a-z, 0-9, "+", "/", "=" padding) decoded to bytes.
// Pure; any thread.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"

namespace velto_lib::http {

// The bytes, or an error naming the first offending position: "invalid base64 at offset {n}"
// (a character outside the alphabet, or padding other than at the end) or "invalid base64
// length {n}" (not a multiple of four).
[[nodiscard]] std::expected<std::string, Error> decode_base64(std::string_view text);

}  // namespace velto_lib::http
