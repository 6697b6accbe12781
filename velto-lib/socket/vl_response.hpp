// vl_response.hpp -- the response envelope: a numeric code with its kind name, headers (the
// request's "request_id" copied in by the answering side) and a payload. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "velto-lib/error/error.hpp"
#include "velto-lib/json/json.hpp"

namespace velto_lib::socket {

using velto_lib::json::Json;

// A code and its kind name always go together.
struct ResponseStatus {
    std::uint64_t code;
    std::string_view kind;
};
inline constexpr ResponseStatus OK{0, "Ok"};
inline constexpr ResponseStatus BAD_REQUEST{400, "BadRequest"};
inline constexpr ResponseStatus NOT_FOUND{404, "NotFound"};
inline constexpr ResponseStatus INTERNAL_ERROR{500, "InternalError"};
inline constexpr ResponseStatus WEB_SERVER_ERROR{550, "WebServerError"};

struct VlResponse {
    std::uint64_t code = 0;
    std::string kind;
    Json headers = Json::object();
    Json data = Json::object();

    friend bool operator==(const VlResponse&, const VlResponse&) = default;
};

// `headers` and `data` are empty objects; the answering side fills them.
[[nodiscard]] VlResponse new_response(std::uint64_t code, std::string kind);
[[nodiscard]] VlResponse new_response(ResponseStatus status);

// {"code", "kind", "headers", "data"} in this order.
[[nodiscard]] Json serialize_response(const VlResponse& response);
// The same, taking the response's members over instead of copying them.
[[nodiscard]] Json serialize_response(VlResponse&& response);

// The compact JSON text of the response.
[[nodiscard]] std::string response_display(const VlResponse& response);
[[nodiscard]] std::string response_display(VlResponse&& response);

// One response from its JSON text: an object with the four members (others are ignored).
[[nodiscard]] std::expected<VlResponse, Error> read_response(std::string_view text);

}  // namespace velto_lib::socket
